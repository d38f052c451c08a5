#pragma once
// For window tests: the process's one QApplication on the offscreen platform, and a control
// found by its object name. Header-only, so that only tests that link Qt include it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QString>
#include <QWidget>

namespace zelk::testsupport {

inline QApplication& offscreenApplication(const char* name)
{
    static int argc = 1;
    static char programName[64] = {};
    static char* argv[] = {programName, nullptr};
    static QApplication* app = [name] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qstrncpy(programName, name, sizeof programName);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Where reviewers find the screenshots of a run: artifacts/ in the build tree, wherever the test
// runs from (scripts/screenshots.sh picks the README's pictures up there).
inline QString artifactPath(const QString& name)
{
    const QString dir = QString::fromUtf8(ZELK_TEST_ARTIFACT_DIR);
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

template <class T>
T* findControl(QWidget* root, const char* name)
{
    T* w = root->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

}  // namespace zelk::testsupport

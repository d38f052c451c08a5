#pragma once
// For window tests: the process's one QApplication on the offscreen platform, a control found
// by its object name, keys typed as the user types them, waits that run the event loop, and
// the folder for screenshots. Header-only, so that only tests that link Qt include it.
#include <functional>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QString>
#include <QTimer>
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

// Key presses and releases, one character at a time, as the keyboard sends them.
inline void typeKeys(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

inline void pressKey(QWidget* w, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

// Runs the event loop until `done`, for at most `ms`.
inline bool waitUntil(const std::function<bool()>& done, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

}  // namespace zelk::testsupport

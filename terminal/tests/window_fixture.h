#pragma once
// The terminal's main window offscreen, with its message boxes answered, against readersim on
// a virtual COM port.
#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

#include "main_window.h"
#include "prompter.h"
#include "zelk/terminal/reader_link.h"
#include "zelk/testsupport/process.h"
#include "zelk/testsupport/temp_env.h"

namespace zelk::terminal::ui {

using testsupport::Process;
using testsupport::TempDir;

inline QApplication& app()
{
    static int argc = 1;
    static char name[] = "terminal_window_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* created = new QApplication(argc, argv);
        QApplication::setApplicationDisplayName(QString::fromUtf8("Имитатор билетного приложения"));
        return created;
    }();
    return *a;
}

// Records every message box and answers confirmations from a queue (OK when empty).
class ScriptedPrompter : public Prompter {
public:
    void warning(QWidget*, const QString& t) override { shown.push_back("warning: " + t.toStdString()); }
    bool confirm(QWidget*, const QString& t) override
    {
        shown.push_back("confirm: " + t.toStdString());
        if (answers.empty())
            return true;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    void error(QWidget*, const QString& t) override { shown.push_back("error: " + t.toStdString()); }
    void information(QWidget*, const QString& t) override { shown.push_back("information: " + t.toStdString()); }
    std::vector<std::string> shown;
    std::deque<bool> answers;
};

// Where reviewers find the screenshots of a run.
inline QString artifactPath(const QString& name)
{
    const QString dir = QDir::currentPath() + QStringLiteral("/artifacts");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

class TerminalWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        setPrompter(&prompts);
        dir.write("rfterm.ini",
                  "[Port]\r\nComPort=5\r\nBaudRate=9600\r\nReadTotalTimeout=500\r\n"
                  "ReadNextByteTimeout=100\r\nWaitPortTimeout=500\r\n");
    }
    void TearDown() override { setPrompter(nullptr); }

    void startReader(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"--com", "5", "--control", dir.file("ctl"), "--name", "Test reader"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(reader.start(testsupport::programPath("readersim"), args));
        ASSERT_TRUE(reader.waitForLine("readersim: ready", 10000)) << reader.output();
    }

    std::string control(const std::string& command)
    {
        Process ctl;
        std::vector<std::string> args = {"--ctl", dir.file("ctl")};
        std::istringstream words(command);
        for (std::string w; words >> w;)
            args.push_back(w);
        ctl.start(testsupport::programPath("readersim"), args);
        ctl.wait(10000);
        return ctl.output();
    }

    std::unique_ptr<TMainWindow> openWindow(const std::string& ini = "rfterm.ini")
    {
        auto w = std::make_unique<TMainWindow>(dir.file(ini), link);
        w->show();
        return w;
    }

    template <class T>
    static T* find(QWidget* root, const char* name)
    {
        T* w = root->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    static void click(QWidget* root, const char* name) { find<QPushButton>(root, name)->click(); }

    static QStringList trafficLines(TMainWindow& w) { return w.Comms->toPlainText().split(QLatin1Char('\n')); }

    TempDir dir;
    testsupport::ScopedEnv ports{"ZELK_PORT_DIR", dir.path().c_str()};
    testsupport::ScopedEnv locks{"ZELK_LOCK_DIR", dir.path().c_str()};
    ScriptedPrompter prompts;
    LibraryLink link;
    Process reader;
};

}  // namespace zelk::terminal::ui

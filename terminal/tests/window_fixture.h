/*
 * Provides a gtest fixture that shows the terminal's main window in an offscreen Qt application
 * and runs readersim as a child process. Every message box goes to a scripted prompter that
 * records it as one line. SetUp writes a port settings file into a temporary directory.
 * ZELK_PORT_DIR and ZELK_LOCK_DIR point at that same directory for as long as the fixture lives. A
 * test that needs a reader calls startReader before it opens the window; control then runs a
 * second readersim that reaches the running one through the control file. TearDown unhooks the
 * prompter again.
 */
#pragma once
// The terminal's main window offscreen, with its message boxes answered, against readersim on
// a virtual COM port.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>

#include "terminal/ui/main_window.h"
#include "zelk/terminal/reader_link.h"
#include "zelk/testsupport/offscreen_app.h"
#include "zelk/testsupport/process.h"
#include "zelk/testsupport/scripted_prompter.h"
#include "zelk/testsupport/temp_env.h"

namespace zelk::terminal::ui {

using testsupport::Process;
using testsupport::TempDir;

inline QApplication& app()
{
    QApplication& a = testsupport::offscreenApplication("terminal_window_tests");
    // The display name is set on every call, after the application object has been obtained.
    QApplication::setApplicationDisplayName(QString::fromUtf8("Имитатор билетного приложения"));
    return a;
}

// Every message box as "<kind>: <text>", a question as "confirm: <text>".
inline std::string boxLine(const widgets::Box& box)
{
    // A box with OK and Cancel buttons is recorded as "confirm", whatever its icon; any other box
    // is recorded under its icon's name, so a warning box saying "Retype data!" becomes "warning:
    // Retype data!".
    const char* kind = box.buttons == widgets::BoxButtons::OkCancel ? "confirm" : testsupport::iconName(box.icon);
    // kind is a const char*, so the parentheses are needed: they build ": " plus the text as a
    // std::string first, and the const char* is then added to that string.
    return kind + (": " + box.text.toStdString());
}

using testsupport::artifactPath;

class TerminalWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        widgets::setPrompter(&prompts);
        // COM port 5 here matches the "--com 5" that startReader gives readersim; the lines end in
        // CR LF.
        dir.write("rfterm.ini",
                  "[Port]\r\nComPort=5\r\nBaudRate=9600\r\nReadTotalTimeout=500\r\n"
                  "ReadNextByteTimeout=100\r\nWaitPortTimeout=500\r\n");
    }
    void TearDown() override { widgets::setPrompter(nullptr); }

    void startReader(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"--com", "5", "--control", dir.file("ctl"), "--name", "Test reader"};
        args.insert(args.end(), extra.begin(), extra.end());
        // ASSERT inside a helper returns only from the helper, so a test that calls it carries on
        // after a failed start.
        ASSERT_TRUE(reader.start(testsupport::programPath("readersim"), args));
        // Waits up to 10 s for readersim's ready line; on failure the message carries everything
        // the process printed.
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
        // Returns whatever the control process printed within 10 s; tests search this text, for
        // example for "ok".
        return ctl.output();
    }

    std::unique_ptr<TMainWindow> openWindow(const std::string& ini = "rfterm.ini")
    {
        // The window gets the ini path inside the temporary directory and the fixture's link; a
        // window held by a test's local outlives neither, because locals are destroyed before
        // fixture members.
        auto w = std::make_unique<TMainWindow>(dir.file(ini), link);
        w->show();
        return w;
    }

    template <class T>
    static T* find(QWidget* root, const char* name)
    {
        return testsupport::findControl<T>(root, name);
    }
    static void click(QWidget* root, const char* name) { find<QPushButton>(root, name)->click(); }

    // Tests look through these lines for entries such as "TX 00: " or check only the last one.
    static QStringList trafficLines(TMainWindow& w) { return w.Comms->toPlainText().split(QLatin1Char('\n')); }

    TempDir dir;
    testsupport::ScopedEnv ports{"ZELK_PORT_DIR", dir.path().c_str()};
    testsupport::ScopedEnv locks{"ZELK_LOCK_DIR", dir.path().c_str()};
    // Questions are answered OK unless the test says otherwise.
    testsupport::ScriptedPrompter prompts{boxLine, true};
    LibraryLink link;
    Process reader;
};

}  // namespace zelk::terminal::ui

#pragma once
// What the issuer windows' tests share: the offscreen application, message boxes recorded and
// answered from a script, the folder for screenshots, and a link that never reaches a reader.
#include <deque>
#include <string>
#include <vector>

#include <QApplication>
#include <QString>

#include "prompter.h"
#include "zelk/issuer/transactor.h"
#include "zelk/testsupport/offscreen_app.h"
#include "zelk/widgets/widgets.h"

namespace zelk::issuer::ui {

inline QApplication& app()
{
    QApplication& a = testsupport::offscreenApplication("issuer_window_tests");
    QApplication::setApplicationDisplayName(QString::fromUtf8("Пример реализации Mifare приложения"));
    return a;
}

using widgets::u8;

// Records every message box as "<icon>: <text>" and answers the questions from a queue
// (Cancel when it is empty).
class ScriptedPrompter : public Prompter {
public:
    void message(QWidget*, const QString& text, MessageIcon icon) override { shown.push_back(line(icon, text)); }
    bool askOkCancel(QWidget*, const QString& text, MessageIcon icon) override
    {
        shown.push_back("question " + line(icon, text));
        if (answers.empty())
            return false;
        const bool ok = answers.front();
        answers.pop_front();
        return ok;
    }
    static std::string line(MessageIcon icon, const QString& text)
    {
        const char* name = icon == MessageIcon::Error     ? "error"
                           : icon == MessageIcon::Warning ? "warning"
                                                          : "information";
        return std::string(name) + ": " + text.toStdString();
    }
    std::vector<std::string> shown;
    std::deque<bool> answers;
};

using testsupport::artifactPath;

// A transactor for the tests that never reach a card: every command fails on the line.
class NoReader : public Transactor {
public:
    std::uint8_t Transact(std::uint8_t, std::size_t) override
    {
        ++commands;
        return kLinkFailure;
    }
    int commands = 0;
};

}  // namespace zelk::issuer::ui

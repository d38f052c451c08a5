#pragma once
// What the issuer windows' tests share: the offscreen application, message boxes recorded and
// answered from a script, the folder for screenshots, and a link that never reaches a reader.
#include <string>

#include <QApplication>
#include <QString>

#include "zelk/issuer/transactor.h"
#include "zelk/testsupport/offscreen_app.h"
#include "zelk/testsupport/scripted_prompter.h"
#include "zelk/widgets/widgets.h"

namespace zelk::issuer::ui {

inline QApplication& app()
{
    QApplication& a = testsupport::offscreenApplication("issuer_window_tests");
    QApplication::setApplicationDisplayName(QString::fromUtf8("Пример реализации Mifare приложения"));
    return a;
}

using widgets::u8;

// Every message box as "<icon>: <text>", a question as "question <icon>: <text>".
inline std::string boxLine(const widgets::Box& box)
{
    const std::string line = testsupport::iconName(box.icon) + (": " + box.text.toStdString());
    return box.buttons == widgets::BoxButtons::OkCancel ? "question " + line : line;
}

using testsupport::artifactPath;
using testsupport::ScriptedPrompter;
using widgets::setPrompter;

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

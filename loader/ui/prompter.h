#pragma once
// The loader window's questions to the user go through the windows' one seam
// (zelk/widgets/prompter.h); here the engine's message kinds meet it.
#include <string>

#include <QString>
#include <QWidget>

#include "zelk/loader/loader_view.h"
#include "zelk/loader/stored_settings.h"
#include "zelk/widgets/prompter.h"

namespace zelk::loader::ui {

using widgets::prompter;
using widgets::setPrompter;

// A message box with the engine's icon and buttons.
MsgAnswer showLoaderBox(QWidget* parent, const QString& text, const QString& caption, MsgIcon icon,
                        MsgButtons buttons = MsgButtons::Ok);

// "Открыть...": one file type per firmware extension, starting in `dir`.
QString openFirmwareDialog(QWidget* parent, const QString& dir);

// Says once that the settings could not be saved (see StoredSettings::unreportedFailure).
void reportSettingsFailure(QWidget* parent, StoredSettings& stored);

// The engine's texts end their lines in CR LF; the toolkit wants LF.
QString displayText(const std::string& text);

}  // namespace zelk::loader::ui

#pragma once
// The loader window's message boxes, file dialogs and modal dialogs, behind one seam so that
// window tests can answer them.
#include <QString>
#include <QWidget>

#include "zelk/loader/loader_view.h"
#include "zelk/loader/stored_settings.h"

class QDialog;

namespace zelk::loader::ui {

class Prompter {
public:
    virtual ~Prompter() = default;
    virtual MsgAnswer message(QWidget* parent, const QString& text, const QString& caption, MsgIcon icon,
                              MsgButtons buttons = MsgButtons::Ok) = 0;
    // The chosen path, or empty when the user cancels.
    virtual QString openFile(QWidget* parent, const QString& title, const QString& dir, const QStringList& filters) = 0;
    virtual QString saveFile(QWidget* parent, const QString& title, const QString& dir, const QString& filter) = 0;
    // Runs a modal dialog of the window and returns its result code.
    virtual int runDialog(QDialog& dialog) = 0;
};

// The toolkit's boxes and dialogs; the one in use unless a test installs another.
Prompter& prompter();
void setPrompter(Prompter* p);  // nullptr restores the toolkit's

// "Открыть...": one file type per firmware extension, starting in `dir`.
QString openFirmwareDialog(QWidget* parent, const QString& dir);

// Says once that the settings could not be saved (see StoredSettings::unreportedFailure).
void reportSettingsFailure(QWidget* parent, StoredSettings& stored);

// The engine's texts end their lines in CR LF; the toolkit wants LF.
QString displayText(const std::string& text);

}  // namespace zelk::loader::ui

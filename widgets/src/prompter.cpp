/*
 * Sends every prompt a window makes through one replaceable Prompter, by default one built on the
 * toolkit's message boxes and file dialogs. setPrompter swaps the pointer that prompter() returns,
 * and showMessage and askOkCancel build a Box and pass it to the prompter current at the call, so
 * a test that installs its own sees these calls too.
 */
#include "zelk/widgets/prompter.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace zelk::widgets {

namespace {

QMessageBox::Icon toolkitIcon(BoxIcon icon)
{
    switch (icon) {
    case BoxIcon::Error: return QMessageBox::Critical;
    case BoxIcon::Warning: return QMessageBox::Warning;
    case BoxIcon::Question: return QMessageBox::Question;
    case BoxIcon::Information: break;
    }
    return QMessageBox::Information;
}

class ToolkitPrompter final : public Prompter {
public:
    BoxAnswer showBox(QWidget* parent, const Box& b) override
    {
        // A plain Ok box gets a single OK button; the other kinds get their pair.
        QMessageBox::StandardButtons buttons = QMessageBox::Ok;
        if (b.buttons == BoxButtons::OkCancel)
            buttons = QMessageBox::Ok | QMessageBox::Cancel;
        else if (b.buttons == BoxButtons::YesNo)
            buttons = QMessageBox::Yes | QMessageBox::No;
        // An empty caption takes the application's display name.
        const QString caption = b.caption.isEmpty() ? QApplication::applicationDisplayName() : b.caption;
        QMessageBox box(toolkitIcon(b.icon), caption, b.text, buttons, parent);
        // Cancel as default means Enter alone does not confirm.
        if (b.buttons == BoxButtons::OkCancel)
            box.setDefaultButton(QMessageBox::Cancel);
        // Ok, like any result from closing the box, falls through to the mapping below.
        switch (box.exec()) {
        case QMessageBox::Cancel: return BoxAnswer::Cancel;
        case QMessageBox::Yes: return BoxAnswer::Yes;
        case QMessageBox::No: return BoxAnswer::No;
        default: break;
        }
        // A box closed without a button says no to a question.
        return b.buttons == BoxButtons::Ok      ? BoxAnswer::Ok
               : b.buttons == BoxButtons::YesNo ? BoxAnswer::No
                                                : BoxAnswer::Cancel;
    }
    QString openFile(QWidget* parent, const QString& title, const QString& dir, const QStringList& filters) override
    {
        // The toolkit separates filters with ";;", e.g. {"Text (*.txt)", "All (*)"} becomes "Text
        // (*.txt);;All (*)".
        return QFileDialog::getOpenFileName(parent, title, dir, filters.join(QStringLiteral(";;")));
    }
    QString saveFile(QWidget* parent, const QString& title, const QString& dir, const QStringList& filters) override
    {
        return QFileDialog::getSaveFileName(parent, title, dir, filters.join(QStringLiteral(";;")));
    }
    int runDialog(QDialog& dialog) override { return dialog.exec(); }
};

// A static object lives for the whole program, so resetting current to it never leaves a dangling
// pointer.
ToolkitPrompter toolkitPrompter;
Prompter* current = &toolkitPrompter;

}  // namespace

Prompter& prompter()
{
    return *current;
}

void setPrompter(Prompter* p)
{
    // The pointer is kept, not owned; the installed prompter must outlive its use until another
    // call replaces it.
    current = p ? p : &toolkitPrompter;
}

void showMessage(QWidget* parent, const QString& text, BoxIcon icon, const QString& caption)
{
    prompter().showBox(parent, {text, caption, icon, BoxButtons::Ok});
}

bool askOkCancel(QWidget* parent, const QString& text, BoxIcon icon, const QString& caption)
{
    // Any answer but Ok is false, including a box closed without a button.
    return prompter().showBox(parent, {text, caption, icon, BoxButtons::OkCancel}) == BoxAnswer::Ok;
}

}  // namespace zelk::widgets

/*
 * Puts the issuer's message boxes behind the Prompter seam. One static QMessageBox prompter serves
 * by default, and prompter() returns whichever Prompter setPrompter last installed. Every box is
 * titled with the application display name and is modal to the parent it is given.
 */
#include "prompter.h"

#include <QApplication>
#include <QMessageBox>

namespace zelk::issuer::ui {

namespace {

// Information, and any value outside the three named ones, falls out of the switch to
// QMessageBox::Information.
QMessageBox::Icon BoxIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Information: break;
    }
    return QMessageBox::Information;
}

class MessageBoxPrompter final : public Prompter {
public:
    void message(QWidget* parent, const QString& text, MessageIcon icon) override
    {
        QMessageBox box(BoxIcon(icon), QApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
        box.exec();
    }
    bool askOkCancel(QWidget* parent, const QString& text, MessageIcon icon) override
    {
        QMessageBox box(BoxIcon(icon), QApplication::applicationDisplayName(), text,
                        QMessageBox::Ok | QMessageBox::Cancel, parent);
        // Both questions guard the deletion of a programming card: Enter alone must not do it.
        box.setDefaultButton(QMessageBox::Cancel);
        return box.exec() == QMessageBox::Ok;
    }
};

MessageBoxPrompter defaultPrompter;
// A borrowed pointer, never deleted here: an installed prompter has to stay alive until
// setPrompter(nullptr) puts the default back.
Prompter* current = &defaultPrompter;

}  // namespace

Prompter& prompter()
{
    return *current;
}

void setPrompter(Prompter* p)
{
    current = p ? p : &defaultPrompter;
}

}  // namespace zelk::issuer::ui

/*
 * Supplies the Prompter the terminal uses: a QMessageBox-based default held in a file-level
 * object, and a current pointer that prompter() dereferences and setPrompter() replaces.
 */
#include "prompter.h"

#include <QApplication>
#include <QMessageBox>

namespace zelk::terminal::ui {

namespace {

class MessageBoxPrompter final : public Prompter {
public:
    void warning(QWidget* parent, const QString& text) override
    {
        // Every box is titled with the application display name.
        QMessageBox::warning(parent, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
    }
    bool confirm(QWidget* parent, const QString& text) override
    {
        // Cancel is the default button, so pressing Enter or Escape without choosing gives false.
        // Only OK returns true.
        return QMessageBox::warning(parent, QApplication::applicationDisplayName(), text,
                                    QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Ok;
    }
    void error(QWidget* parent, const QString& text) override
    {
        QMessageBox::critical(parent, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
    }
    void information(QWidget* parent, const QString& text) override
    {
        QMessageBox::information(parent, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
    }
};

MessageBoxPrompter defaultPrompter;
Prompter* current = &defaultPrompter;

}  // namespace

Prompter& prompter()
{
    return *current;
}

void setPrompter(Prompter* p)
{
    // A null pointer falls back to the default prompter, so current is never null and the
    // dereference in prompter() always has an object.
    current = p ? p : &defaultPrompter;
}

}  // namespace zelk::terminal::ui

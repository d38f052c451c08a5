#pragma once
// Message boxes of the terminal, behind one seam so that window tests can answer them.
#include <QString>
#include <QWidget>

namespace zelk::terminal::ui {

class Prompter {
public:
    virtual ~Prompter() = default;
    // Warning with an OK button.
    virtual void warning(QWidget* parent, const QString& text) = 0;
    // Warning with OK and Cancel; true for OK.
    virtual bool confirm(QWidget* parent, const QString& text) = 0;
    // The toolkit's error box.
    virtual void error(QWidget* parent, const QString& text) = 0;
    // A plain information box with OK.
    virtual void information(QWidget* parent, const QString& text) = 0;
};

// QMessageBox; the one in use unless a test installs another.
Prompter& prompter();
void setPrompter(Prompter* p);  // nullptr restores the message boxes

}  // namespace zelk::terminal::ui

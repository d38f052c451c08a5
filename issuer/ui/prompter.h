#pragma once
// The issuer's message boxes, behind one seam so that window tests can answer them.
#include <QString>
#include <QWidget>

#include "zelk/issuer/issuer_view.h"

namespace zelk::issuer::ui {

class Prompter {
public:
    virtual ~Prompter() = default;
    // A message with one OK button.
    virtual void message(QWidget* parent, const QString& text, MessageIcon icon) = 0;
    // A question with OK and Cancel; true for OK.
    virtual bool askOkCancel(QWidget* parent, const QString& text, MessageIcon icon) = 0;
};

// QMessageBox; the one in use unless a test installs another.
Prompter& prompter();
void setPrompter(Prompter* p);  // nullptr restores the message boxes

}  // namespace zelk::issuer::ui

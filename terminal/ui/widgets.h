#pragma once
// The terminal's control factories: the shared ones, the help memo and the dialog buttons.
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>

#include "zelk/widgets/prompter.h"
#include "zelk/widgets/widgets.h"

namespace zelk::terminal::ui {

using widgets::askOkCancel;
using widgets::BoxIcon;
using widgets::button;
using widgets::field;
using widgets::list;
using widgets::named;
using widgets::showMessage;
using widgets::spin;
using widgets::u8;

// A read-only help memo. A line that ends in a blank runs on into the next one; the memo
// wraps the paragraphs to its own width.
inline QPlainTextEdit* helpMemo(const char* name, std::initializer_list<const char*> lines, QWidget* parent = nullptr)
{
    auto* m = named(new QPlainTextEdit(parent), name);
    QString text;
    for (const char* l : lines) {
        const QString line = u8(l);
        text += line;
        if (!line.endsWith(QLatin1Char(' ')))
            text += QLatin1Char('\n');
    }
    text = text.trimmed();
    m->setPlainText(text);
    m->setReadOnly(true);
    return m;
}

// "Ok" (default) and "Cancel" for a settings dialog: Ok runs `onOk`, which accepts when the
// values are good; Cancel closes without storing.
template <class Dialog>
QDialogButtonBox* okCancelButtons(Dialog* dialog, void (Dialog::*onOk)())
{
    auto* box = new QDialogButtonBox;
    auto* ok = named(box->addButton(QStringLiteral("Ok"), QDialogButtonBox::ActionRole), "OkBtn");
    auto* cancel = named(box->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole), "CancelBtn");
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, onOk);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return box;
}

}  // namespace zelk::terminal::ui

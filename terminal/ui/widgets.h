#pragma once
// Small factories that give every control its name and caption in one line.
#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStringList>

namespace zelk::terminal::ui {

inline QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

inline QString u8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

template <class W>
W* named(W* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

inline QPushButton* button(const char* name, const char* caption, QWidget* parent = nullptr)
{
    return named(new QPushButton(u8(caption), parent), name);
}

inline QLineEdit* field(const char* name, bool readOnly = false, QWidget* parent = nullptr)
{
    auto* e = named(new QLineEdit(parent), name);
    e->setReadOnly(readOnly);
    return e;
}

inline QComboBox* list(const char* name, const QStringList& items, QWidget* parent = nullptr)
{
    auto* c = named(new QComboBox(parent), name);
    c->addItems(items);
    return c;
}

inline QSpinBox* spin(const char* name, int min, int max, int value, QWidget* parent = nullptr)
{
    auto* s = named(new QSpinBox(parent), name);
    s->setRange(min, max);
    s->setValue(value);
    return s;
}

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

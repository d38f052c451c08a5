#pragma once
// Controls built in one line with their name and caption. Texts of the logic are UTF-8; a
// control's objectName is the name tests find it by.
#include <string>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QString>
#include <QStringList>

namespace zelk::widgets {

inline QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

inline QString u8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string str(const QString& text)
{
    return text.toUtf8().toStdString();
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

}  // namespace zelk::widgets

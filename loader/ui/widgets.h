#pragma once
// Small helpers for building the loader's windows.
#include <string>

#include <QFont>
#include <QLineEdit>
#include <QString>

#include "zelk/loader/window_logic.h"

namespace zelk::loader::ui {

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

// A fixed-pitch font, `family` where the system has it.
QFont fixedFont(const char* family, qreal points);

// Removes a character the field does not take as soon as it is typed or pasted (the caret stays
// where it was) and cuts the text at `maxLen` characters.
void filterField(QLineEdit* field, std::size_t maxLen, bool (*allowed)(char));

}  // namespace zelk::loader::ui

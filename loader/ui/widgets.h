#pragma once
// Small helpers for building the loader's windows.
#include <string>

#include <QFont>
#include <QLineEdit>
#include <QString>

#include "zelk/loader/window_logic.h"
#include "zelk/widgets/widgets.h"

namespace zelk::loader::ui {

using widgets::named;
using widgets::u8;

// A fixed-pitch font, `family` where the system has it.
QFont fixedFont(const char* family, qreal points);

// Removes a character the field does not take as soon as it is typed or pasted (the caret stays
// where it was) and cuts the text at `maxLen` characters.
void filterField(QLineEdit* field, std::size_t maxLen, bool (*allowed)(char));

}  // namespace zelk::loader::ui

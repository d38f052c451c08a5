#pragma once
// The window's pictures, drawn here rather than kept as image files.
#include <QIcon>
#include <QPixmap>

#include "zelk/loader/loader_view.h"

namespace zelk::loader::ui {

QIcon programIcon();
// A lamp of the send or receive line, lit or dark.
QPixmap lampPixmap(Lamp lamp, bool lit);
QPixmap statusPixmap(StatusPicture picture);

}  // namespace zelk::loader::ui

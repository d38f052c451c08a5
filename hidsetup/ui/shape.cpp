/*
 * Paints the indicator as a black-outlined rectangle over white, filled with the stored colour,
 * either solid or in horizontal stripes; each setter stores its value and asks for a repaint.
 */
#include "hidsetup/ui/shape.h"

#include <QPainter>

namespace zelk::hidsetup::ui {

TShape::TShape(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(24, 16);
}

void TShape::setColor(const QColor& color)
{
    color_ = color;
    update();
}

void TShape::setHatched(bool hatched)
{
    hatched_ = hatched;
    update();
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(Qt::black);
    p.setBrush(QBrush(color_, hatched_ ? Qt::HorPattern : Qt::SolidPattern));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace zelk::hidsetup::ui

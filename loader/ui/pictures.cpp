/*
 * Paints every picture the loader window uses, with QPainter on transparent square pixmaps. These
 * are the program icon at three sizes, the send and receive lamps, and the status pictures. The
 * lamps and status pictures share one outlined-disc routine.
 */
#include "loader/ui/pictures.h"

#include <QPainter>
#include <QPainterPath>

namespace zelk::loader::ui {

namespace {

constexpr int kStatusSize = 32;

// A transparent background, so only the drawn shape shows against the window.
QPixmap canvas(int size)
{
    QPixmap p(size, size);
    p.fill(Qt::transparent);
    return p;
}

// The disc is inset by 1.5 so its 1.5-wide outline stays inside the pixmap. The outline uses the
// fill colour made darker by a factor of 1.6.
void disc(QPainter& g, const QColor& fill, int size)
{
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(fill.darker(160), 1.5));
    g.setBrush(fill);
    g.drawEllipse(QRectF(1.5, 1.5, size - 3, size - 3));
}

}  // namespace

QIcon programIcon()
{
    QIcon icon;
    // The icon is drawn on a 16-unit grid scaled by u. At 32 pixels, u is 2, so the chip body
    // spans x 14 to 28.
    for (int size : {16, 32, 48}) {
        QPixmap p = canvas(size);
        QPainter g(&p);
        g.setRenderHint(QPainter::Antialiasing);
        const qreal u = size / 16.0;
        // A chip with pins, and an arrow going into it.
        g.setPen(QPen(QColor(40, 40, 40), u));
        // The pins are drawn before the chip body, so the body covers their middle and they stick
        // out at x 5 to 7 and 14 to 15.5.
        for (int i = 0; i < 3; ++i) {
            const qreal y = (5 + 3 * i) * u;
            g.drawLine(QPointF(5 * u, y), QPointF(15.5 * u, y));
        }
        g.setBrush(QColor(60, 60, 70));
        g.drawRect(QRectF(7 * u, 3 * u, 7 * u, 10 * u));
        g.setPen(QPen(QColor(0, 160, 0), 1.5 * u));
        g.drawLine(QPointF(0.5 * u, 8 * u), QPointF(5.5 * u, 8 * u));
        QPainterPath head;
        head.moveTo(6.5 * u, 8 * u);
        head.lineTo(3.5 * u, 5.5 * u);
        head.lineTo(3.5 * u, 10.5 * u);
        head.closeSubpath();
        g.fillPath(head, QColor(0, 160, 0));
        // The painter must finish before the pixmap is copied into the icon.
        g.end();
        icon.addPixmap(p);
    }
    return icon;
}

QPixmap lampPixmap(Lamp lamp, bool lit)
{
    constexpr int size = 14;
    QPixmap p = canvas(size);
    QPainter g(&p);
    const QColor on = lamp == Lamp::Send ? QColor(255, 60, 40) : QColor(40, 220, 40);
    // An unlit lamp is the same colour made darker by a factor of 3.3.
    disc(g, lit ? on : on.darker(330), size);
    return p;
}

QPixmap statusPixmap(StatusPicture picture)
{
    const int s = kStatusSize;
    QPixmap p = canvas(s);
    QPainter g(&p);
    // A coloured disc with a white sign on it.
    auto mark = [&](const QColor& colour) {
        disc(g, colour, s);
        g.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // disc leaves its fill as the brush, so it is cleared; otherwise the hourglass outline
        // would be filled in the disc colour.
        g.setBrush(Qt::NoBrush);
    };
    switch (picture) {
    // Each sign's coordinates assume the 32-pixel kStatusSize.
    case StatusPicture::Working:
        mark(QColor(240, 180, 0));
        // An hourglass.
        g.drawPolygon(QPolygonF({QPointF(10, 8), QPointF(22, 8), QPointF(10, 24), QPointF(22, 24)}));
        break;
    case StatusPicture::Success:
        mark(QColor(30, 170, 60));
        g.drawPolyline(QPolygonF({QPointF(9, 16.5), QPointF(14, 21.5), QPointF(23, 10.5)}));
        break;
    case StatusPicture::Failure:
        mark(QColor(210, 30, 30));
        g.drawLine(QPointF(11, 11), QPointF(21, 21));
        g.drawLine(QPointF(21, 11), QPointF(11, 21));
        break;
    // Idle is the plain grey disc with no sign.
    case StatusPicture::Idle: mark(QColor(150, 150, 160)); break;
    case StatusPicture::PortBusy:
        mark(QColor(230, 110, 0));
        // A plug with a stroke through it.
        g.drawLine(QPointF(16, 7), QPointF(16, 25));
        g.drawLine(QPointF(9, 23), QPointF(23, 9));
        break;
    case StatusPicture::LinkReady:
        mark(QColor(30, 110, 210));
        // Two plugs joined.
        g.drawLine(QPointF(8, 16), QPointF(24, 16));
        g.drawLine(QPointF(12, 11), QPointF(12, 21));
        g.drawLine(QPointF(20, 11), QPointF(20, 21));
        break;
    }
    return p;
}

}  // namespace zelk::loader::ui

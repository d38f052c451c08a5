/*
 * Keeps the strip's colour and hatching as plain fields behind setters that repaint; a new strip
 * is white and solid, prefers 40 by 16 pixels and never shrinks below 24 by 16.
 */
#pragma once
// A coloured strip, solid or hatched: the window's indicators.
#include <QColor>
#include <QWidget>

namespace zelk::hidsetup::ui {

class TShape : public QWidget {
    Q_OBJECT
public:
    explicit TShape(QWidget* parent = nullptr);
    void setColor(const QColor& color);
    void setHatched(bool hatched);
    QColor color() const { return color_; }
    bool hatched() const { return hatched_; }
    QSize sizeHint() const override { return {40, 16}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor color_ = Qt::white;
    bool hatched_ = false;
};

}  // namespace zelk::hidsetup::ui

#include "qt_timer.h"

namespace zelk::terminal::ui {

QtTimer::QtTimer()
{
    QObject::connect(&timer_, &QTimer::timeout, [this] { fire(); });
}

}  // namespace zelk::terminal::ui

#include "terminal/ui/qt_timer.h"

namespace zelk::terminal::ui {

QtTimer::QtTimer()
{
    // A 1 ms loop would lose a good part of its ticks to a coarse timer's slack.
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { fire(); });
}

}  // namespace zelk::terminal::ui

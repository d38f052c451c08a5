#include "timings_panel.h"

namespace zelk::terminal::ui {

TTimingsPanel::TTimingsPanel(CommandExchange& exchange, QWidget* parent) : TPanel(exchange, "TabTimings", parent) {}

}  // namespace zelk::terminal::ui

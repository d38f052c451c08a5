#include "hitag_panel.h"

namespace zelk::terminal::ui {

THitagPanel::THitagPanel(CommandExchange& exchange, QWidget* parent) : TPanel(exchange, "TabHiTAGRW", parent) {}

}  // namespace zelk::terminal::ui

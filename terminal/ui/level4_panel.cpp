#include "level4_panel.h"

namespace zelk::terminal::ui {

TLevel4Panel::TLevel4Panel(CommandExchange& exchange, QWidget* parent) : TPanel(exchange, "TabLevel4", parent)
{
    CSpinEdit6 = spin("CSpinEdit6", 0, 255, 0, this);
    CSpinEdit7 = spin("CSpinEdit7", 0, 255, 0, this);
    CSpinEdit8 = spin("CSpinEdit8", 0, 255, 0, this);
    for (QSpinBox* s : {CSpinEdit6, CSpinEdit7, CSpinEdit8})
        s->hide();
}

}  // namespace zelk::terminal::ui

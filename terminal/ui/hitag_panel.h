#pragma once
#include "panel.h"

namespace zelk::terminal::ui {

// "HiTAG", page "RW": a HITAG S transponder dialogue; not built yet.
class THitagPanel : public TPanel {
    Q_OBJECT
public:
    explicit THitagPanel(CommandExchange& exchange, QWidget* parent = nullptr);
};

}  // namespace zelk::terminal::ui

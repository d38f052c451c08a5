#pragma once
#include "panel.h"
#include "widgets.h"

namespace zelk::terminal::ui {

// "Level 4": ISO/IEC 14443-4 by hand. Only its three spin edits exist yet, hidden; the block
// labels of "Mifare" follow their changes.
class TLevel4Panel : public TPanel {
    Q_OBJECT
public:
    explicit TLevel4Panel(CommandExchange& exchange, QWidget* parent = nullptr);

public:
    QSpinBox *CSpinEdit6, *CSpinEdit7, *CSpinEdit8;  // FSDI, DSI, DRI
};

}  // namespace zelk::terminal::ui

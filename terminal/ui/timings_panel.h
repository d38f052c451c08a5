#pragma once
#include "panel.h"

namespace zelk::terminal::ui {

// "Timings": the reader's ISO/IEC 14443-4 timing parameters; not built yet.
class TTimingsPanel : public TPanel {
    Q_OBJECT
public:
    explicit TTimingsPanel(CommandExchange& exchange, QWidget* parent = nullptr);
};

}  // namespace zelk::terminal::ui

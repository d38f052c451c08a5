#pragma once
#include "panel.h"
#include "widgets.h"
#include "zelk/terminal/terminal_settings.h"

namespace zelk::terminal::ui {

// "RFIC setup": the RF chip's EEPROM and registers, behind the first half of the service
// access code. Only its group exists yet.
class TRficPanel : public TPanel {
    Q_OBJECT
public:
    explicit TRficPanel(CommandExchange& exchange, QWidget* parent = nullptr);
    // Shows the group when the access code opens it.
    void applySettings(const LoadedSettings& settings);

public:
    QGroupBox* ReaderICSetupGroup;
};

}  // namespace zelk::terminal::ui

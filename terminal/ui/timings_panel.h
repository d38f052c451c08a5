#pragma once
#include "terminal/ui/panel.h"
#include "terminal/ui/widgets.h"
#include "zelk/terminal/timings_model.h"

namespace zelk::terminal::ui {

// "Timings": the guard and frame waiting times the reader keeps for ISO/IEC 14443-4.
class TTimingsPanel : public TPanel {
    Q_OBJECT
public:
    explicit TTimingsPanel(CommandExchange& exchange, QWidget* parent = nullptr);

public slots:
    void Button27Click();  // "SFG Time" Rd
    void Button28Click();  // "SFG Time" Wr
    void Button29Click();  // "SFG Time Reset RF" Rd
    void Button30Click();  // "SFG Time Reset RF" Wr
    void Button31Click();  // "FW Time" Rd
    void Button32Click();  // "FW Time" Wr

public:
    QLineEdit *Edit37, *Edit40, *Edit41;

private:
    void read(QLineEdit* field, std::uint8_t parameter);
    void write(QLineEdit* field, std::uint8_t parameter);

    TimingsModel model_;
};

}  // namespace zelk::terminal::ui

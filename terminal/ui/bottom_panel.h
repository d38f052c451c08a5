#pragma once
#include "terminal/ui/panel.h"
#include "terminal/ui/widgets.h"
#include "zelk/terminal/reader_model.h"
#include "zelk/terminal/timings_model.h"

namespace zelk::terminal::ui {

// Under the tabs: the RF field and power buttons, and the three timing read-outs.
class TBottomPanel : public TPanel {
    Q_OBJECT
public:
    explicit TBottomPanel(CommandExchange& exchange, QWidget* parent = nullptr);

public slots:
    void Button13Click();  // "Reset field"
    void Button14Click();  // "Disable field"
    void Button15Click();  // "Minimize power"
    void Button33Click();  // "Timer"
    void Button34Click();  // "FWT"
    void Button35Click();  // "FWT+TX"

public:
    QComboBox* ComboBox8;
    QLineEdit *Edit42, *Edit45, *Edit50;

private:
    ReaderModel reader_;
    TimingsModel timings_;
};

}  // namespace zelk::terminal::ui

#pragma once
#include "terminal/ui/panel.h"
#include "terminal/ui/widgets.h"
#include "zelk/terminal/hitag_model.h"

namespace zelk::terminal::ui {

// "HiTAG", page "RW": a HITAG S dialogue with one button (UID request, select, a command and
// optionally its continuation).
class THitagPanel : public TPanel {
    Q_OBJECT
public:
    explicit THitagPanel(CommandExchange& exchange, QWidget* parent = nullptr);

public slots:
    void Button36Click();  // "TRX"

public:
    QComboBox *ComboBox14, *ComboBox15, *ComboBox16, *ComboBox17;
    QLineEdit *Edit52, *Edit54, *Edit55, *Edit56;
    QCheckBox* CheckBox13;  // sends the continuation

private:
    HitagModel model_;
};

}  // namespace zelk::terminal::ui

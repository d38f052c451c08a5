#pragma once
#include <QDialog>

#include "zelk/terminal/terminal_settings.h"

class QComboBox;
class QLineEdit;
class QRadioButton;

namespace zelk::terminal::ui {

// "Настройка порта": access method, COM port, speed, network address and time-outs.
class TComSetupDialog : public QDialog {
    Q_OBJECT
public:
    TComSetupDialog(const Reg& reg, QWidget* parent = nullptr);
    // Shows the IP protocol warning, if any, once the dialog is up.
    void showEvent(QShowEvent* e) override;

public slots:
    void OkBtnClick();

public:
    QRadioButton *rbCOM, *rbLAN;
    QComboBox *cbPort, *cbBaud, *cbIPProto;
    QLineEdit *edIPAddr, *edIPPort, *edTimeout1, *edTimeout2, *edTimeout3;

private:
    const Reg& reg_;
    ComSetupForm form_;
    bool warned_ = false;
};

}  // namespace zelk::terminal::ui

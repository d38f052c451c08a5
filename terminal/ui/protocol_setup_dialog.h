#pragma once
#include <QDialog>

#include "zelk/terminal/terminal_settings.h"

class QCheckBox;
class QComboBox;

namespace zelk::terminal::ui {

// "Настройка протокола": check mode and the address byte.
class TProtocolSetupDialog : public QDialog {
    Q_OBJECT
public:
    TProtocolSetupDialog(const Reg& reg, QWidget* parent = nullptr);

public slots:
    void OkBtnClick();

public:
    QComboBox* cbCheckMode;
    QCheckBox* cbDisableAddress;

private:
    TProtCfg cfg_;
};

}  // namespace zelk::terminal::ui

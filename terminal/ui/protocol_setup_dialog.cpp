/*
 * A dialog for the protocol's check-sum method and the address-field flag. Both controls start
 * from a TProtCfg built on the given settings. OkBtnClick writes the chosen values back into that
 * object and accepts. Cancel leaves the object unchanged.
 */
#include "terminal/ui/protocol_setup_dialog.h"

#include <QGridLayout>

#include "terminal/ui/widgets.h"

namespace zelk::terminal::ui {

TProtocolSetupDialog::TProtocolSetupDialog(const Reg& reg, QWidget* parent) : QDialog(parent), cfg_(reg)
{
    setObjectName(QStringLiteral("ProtocolSetupDialog"));
    setWindowTitle(u8("Настройка протокола"));
    setFixedSize(480, 129);
    auto* g = new QGridLayout(this);
    // The list index is used directly as the check mode, both when loading and when storing, so
    // the order of these four entries must match the mode numbers.
    cbCheckMode = list("cbCheckMode", {u8("(нет)"), u8("Сумма"), QStringLiteral("CRC16"), QStringLiteral("FCS")});
    cbCheckMode->setCurrentIndex(cfg_.GetCheckMode());
    cbDisableAddress = named(new QCheckBox(u8("Не использовать поле \"Адрес устройства\"")), "cbDisableAddress");
    cbDisableAddress->setChecked(cfg_.GetAddrState());
    g->addWidget(new QLabel(u8("Метод расчета контрольной суммы")), 0, 0);
    g->addWidget(cbCheckMode, 0, 1);
    g->addWidget(cbDisableAddress, 1, 0, 1, 2);
    auto* box = okCancelButtons(this, &TProtocolSetupDialog::OkBtnClick);
    g->addWidget(box, 2, 0, 1, 2);
}

void TProtocolSetupDialog::OkBtnClick()
{
    cfg_.SetCheckMode(cbCheckMode->currentIndex());
    cfg_.SetAddrState(cbDisableAddress->isChecked());
    // Both values are stored before accept(), so they are in place when exec() returns Accepted.
    accept();
}

}  // namespace zelk::terminal::ui

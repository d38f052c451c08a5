#pragma once
#include "terminal/ui/panel.h"
#include "terminal/ui/widgets.h"
#include "zelk/terminal/level4_model.h"

namespace zelk::terminal::ui {

// "Level 4": ISO/IEC 14443-4 by hand on the card selected at level 3. Its spin edits also
// move the block labels of "Mifare".
class TLevel4Panel : public TPanel {
    Q_OBJECT
public:
    explicit TLevel4Panel(CommandExchange& exchange, QWidget* parent = nullptr);

signals:
    // The reader's "FWT" and "FWT+TX" are to be read after every exchange of this page.
    void timingsReadWanted();

public slots:
    void Button6Click();   // "RATS"
    void Button7Click();   // "PPS"
    void Button19Click();  // "Deselect"
    void Button20Click();  // R(NAK) 0
    void Button21Click();  // R(ACK) 0
    void Button22Click();  // R(NAK) 1
    void Button23Click();  // R(ACK) 1
    void Button9Click();   // "TRX"
    void Button26Click();  // "set reader speed"

public:
    QSpinBox *CSpinEdit6, *CSpinEdit7, *CSpinEdit8;  // FSDI, DSI, DRI
    QLineEdit *Edit39, *Edit38, *Edit43;             // ATS, PPS/DESELECT answer, block
    QLabel *Label121, *Label120, *Label122, *Label134, *Label135, *Label133;
    QCheckBox *CheckBox17, *CheckBox18;  // "Chain", "BlockNum"
    QComboBox* ComboBox13;

private:
    void sendRBlock(bool nak, bool number);
    // ISO/IEC 14443-4 rule B: the box follows a block the card sent.
    void followBlockNumber(const BlockText& received);

    Level4Model model_;
};

}  // namespace zelk::terminal::ui

#pragma once
#include "terminal/ui/panel.h"
#include "terminal/ui/widgets.h"
#include "zelk/terminal/mifare_model.h"

namespace zelk::terminal::ui {

class TMfStdRd;

// "Mifare": authentication, block and value commands, and the block decoder.
class TMifarePanel : public TPanel {
    Q_OBJECT
public:
    explicit TMifarePanel(CommandExchange& exchange, QWidget* parent = nullptr);
    MifareModel& model() { return model_; }
    // The card dump window that "Read all card" opens.
    void setDumpWindow(TMfStdRd* w) { dumpWindow_ = w; }

signals:
    // A block was read or written: its frame waiting time is worth a look.
    void fwtTxReadWanted();

public slots:
    void Trm_ReturnSectorClick();
    void Trm_AuthAClick();
    void Trm_AuthBClick();
    void Button12Click();  // "Authorise from EEP"
    void Trm_KeyAddrWriteClick();
    void Trm_ReadClick();
    void Trm_WriteClick();
    void Trm_Write4Click();
    void Trm_IncClick();
    void Trm_DecClick();
    void Trm_TransferClick();
    void Trm_RestoreClick();
    void Trm_ValueCreateClick();
    void Trm_AccessCreateClick();
    void Button10Click();  // "Read all card"
    void Trm_BContentChange();
    void Trm_SectrNChange();

public:
    QSpinBox *Trm_SectrN, *Trm_BlockNOffs, *Trm_SEEPROM_Addr;
    QComboBox *Trm_KeyA, *Trm_KeyB;
    QLabel *Trm_BlockAddr, *Trm_SectorAddr;
    QLineEdit* Trm_BContent;
    QLineEdit *Trm_Value_Show, *Trm_Addr_Show;
    QComboBox *Trm_Block0Access_Show, *Trm_Block1Access_Show, *Trm_Block2Access_Show, *Trm_TrailerAccess_Show;
    QLineEdit *Trm_Value_Create, *Trm_Addr_Create, *Trm_Value_IncDec;
    QComboBox *Trm_Block0Access_Create, *Trm_Block1Access_Create, *Trm_Block2Access_Create, *Trm_TrailerAccess_Create;

protected:
    void showAnswer(std::uint8_t code, const AnswerDisplay& display) override;

private:
    // Shows the warning when an input did not parse (and so nothing was sent).
    bool sent(const std::optional<std::uint8_t>& code);

    MifareModel model_;
    TMfStdRd* dumpWindow_ = nullptr;
};

}  // namespace zelk::terminal::ui

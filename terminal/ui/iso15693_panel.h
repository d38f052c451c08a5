#pragma once
#include "terminal/ui/panel.h"
#include "terminal/ui/widgets.h"
#include "zelk/terminal/iso15693_model.h"

namespace zelk::terminal::ui {

// "ISO15693": one request with the flags and transmission options of the engineer's choosing,
// and the answer read-outs, which other commands' answers fill as well.
class TIso15693Panel : public TPanel {
    Q_OBJECT
public:
    explicit TIso15693Panel(CommandExchange& exchange, QWidget* parent = nullptr);

    // The request the controls describe.
    Iso15693Controls controls() const;

public slots:
    void Button3Click();  // "TX Command"

public:
    QLineEdit *Edit33, *Edit34, *Edit35, *Edit36;  // "RX Data", "RX Error", "RX Flags", "Collision"
    QLineEdit *Edit29, *Edit30, *Edit31, *Edit32;  // "AFI", "Address", "TX Data", "Command"
    QComboBox* ComboBox3;                          // "Timeout"
    QRadioButton *RadioMod100, *RadioModVariable, *RadioOneOf4, *RadioOneOf256;
    QCheckBox *CheckAutoPostEof, *CheckOnlyEof;
    QCheckBox *CheckTwoSubcarriers, *CheckHighSpeed, *CheckInventory, *CheckProtocolExtension, *CheckAfi, *CheckOneSlot,
        *CheckSelect, *CheckAddress, *CheckOption, *CheckRfu;

protected:
    void showAnswer(std::uint8_t code, const AnswerDisplay& display) override;

private:
    Iso15693Model model_;
};

}  // namespace zelk::terminal::ui

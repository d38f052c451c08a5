#pragma once
#include <array>

#include <QTabWidget>

#include "terminal/ui/panel.h"
#include "terminal/ui/widgets.h"
#include "zelk/terminal/rfic_model.h"
#include "zelk/terminal/terminal_settings.h"

namespace zelk::terminal::ui {

// "RFIC setup": the RF chip's EEPROM and its register sets, behind the first half of the
// service access code. The memo is a view of the model's image, which the ticket loop's
// configuration update shares.
class TRficPanel : public TPanel {
    Q_OBJECT
public:
    TRficPanel(CommandExchange& exchange, RficModel& model, QWidget* parent = nullptr);
    // Shows the group when the access code opens it.
    void applySettings(const LoadedSettings& settings);
    // The image into the memo.
    void showImage();
    // While the ticket loop's configuration update runs, the buttons that read or change the
    // image wait for it.
    void setUpdating(bool updating);
    // The preset memos as typed, tab by tab.
    std::array<std::array<std::string, 4>, kPresetTabs> presetTexts() const;

public slots:
    void RFIC_ReadEEPClick();
    void RFIC_WriteEEPClick();
    void RFIC_VerifyEEPROMClick();
    void RFIC_UpdateEEPRegs();
    void RFIC_UpdateEEP_by_Regs();
    void Button25Click();

public:
    QGroupBox* ReaderICSetupGroup;
    QTabWidget* PageControlRFIC;
    QPlainTextEdit* RFIC_EEPContent;
    QRadioButton *RegBank0, *RegBank1, *RegBank2;
    std::array<std::array<QRadioButton*, 4>, kPresetTabs> presetButtons{};
    std::array<std::array<QPlainTextEdit*, 4>, kPresetTabs> presetMemos{};
    std::array<QLineEdit*, kRegisterFields> regFields{};  // Edit1 .. Edit28
    QPushButton *RFIC_ReadEEP, *RFIC_WriteEEP, *RFIC_VerifyEEPROM, *UpdateEEPRegs, *UpdateEEPByRegs, *Button25;

private:
    std::size_t bank() const;
    RegisterFieldTexts fieldTexts() const;
    void warn(const std::string& text);

    RficModel& model_;
};

}  // namespace zelk::terminal::ui

#pragma once
#include <array>

#include <QProgressBar>

#include "terminal/ui/panel.h"
#include "terminal/ui/widgets.h"
#include "zelk/terminal/rfic_model.h"
#include "zelk/terminal/terminal_settings.h"
#include "zelk/terminal/ticket_loop.h"

namespace zelk::terminal::ui {

// "Debug Mifare": the ticket simulation loop, the settings of its configuration update, the
// chip's test registers and the notes, behind the second half of the service access code.
class TDebugPanel : public TPanel {
    Q_OBJECT
public:
    TDebugPanel(CommandExchange& exchange, TicketLoop& loop, RficModel& rfic, const Reg& settings,
                QWidget* parent = nullptr);
    TicketLoop& loop() { return loop_; }
    // "Pass" and the notes from the settings; the group shows when the access code opens it.
    void applySettings(const LoadedSettings& settings);
    // The card protocol of the loop (the test block comes from the Mifare page).
    RficProtocol cardProtocol() const;
    // The update's settings without the preset sets, which live on the chip page.
    RficUpdateSettings updateSettings() const;
    // The loop's view into the controls.
    void showLoop();

signals:
    // After every showing of the loop's view.
    void loopShown();

public slots:
    void Button11Click();
    void Memo27Exit();
    void Button17Click();
    void Button18Click();
    void Button4Click();
    void Button24Click();

public:
    QGroupBox* DebugGroup;
    QPushButton* Button11;
    QLabel* Label116;
    QProgressBar* ProgressBar1;
    QLineEdit *Edit46, *Edit44;  // chip name, revision
    QLineEdit* Edit49;           // "Pass"
    QLineEdit *Edit48, *Edit47, *Edit51;
    QComboBox* ComboBox12;
    QGroupBox* RficConfigUpdateGroup;
    std::array<QCheckBox*, kRegisterBanks> bankChecks{};     // CheckBox15, CheckBox21, CheckBox22
    std::array<QComboBox*, kRegisterBanks> bankProtocols{};  // ComboBox9, ComboBox10, ComboBox11
    std::array<QSpinBox*, kRegisterBanks> bankAntPow{};      // CSpinEdit1, CSpinEdit2, CSpinEdit3
    QCheckBox* CheckBox16;
    QGroupBox* RficRegistersGroup;
    QSpinBox* CSpinEdit5;  // "A"
    QLineEdit* Edit53;     // "D"
    QPushButton *Button17, *Button18, *Button4, *Button24;
    QComboBox *ComboBox2, *ComboBox1;
    QSpinBox* CSpinEdit4;  // "Ant Pow"
    QPlainTextEdit* Memo27;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TicketLoop& loop_;
    RficModel& rfic_;
    const Reg& settings_;
};

}  // namespace zelk::terminal::ui

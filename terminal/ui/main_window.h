#pragma once
#include <QLabel>
#include <QMainWindow>
#include <memory>

#include "zelk/terminal/command_exchange.h"
#include "zelk/terminal/terminal_settings.h"
#include "widgets.h"

class QTabWidget;

namespace zelk::terminal::ui {

class TMfStdRd;

// The terminal's main window: settings, the command routine's window side, and the panels.
class TMainWindow : public QMainWindow {
    Q_OBJECT
public:
    TMainWindow(std::string settingsPath, ReaderLink& link, QWidget* parent = nullptr);
    ~TMainWindow() override;

    CommandExchange& exchange() { return exchange_; }
    const Reg& settings() const { return reg_; }
    // Sends one command and applies its shared answer display; every panel goes through it.
    std::uint8_t ExecCommand(std::uint8_t command);
    void setDumpWindow(TMfStdRd* w) { dumpWindow_ = w; }
    // Stops the window timers (the ticket simulation) before a long command.
    void stopTimers();

    void LoadSettings();

public slots:
    // Menu
    void N2Click();  // "Выход"
    void ComSetupClick();
    void ProtocolSetupClick();
    void AboutClick();
    // "Common"
    void Reader_GetInfoClick();
    void Button5Click();
    void Button8Click();
    void Button16Click();
    void Button13Click();
    void Button14Click();
    void Button15Click();
    // Timing read-outs under the tabs
    void Button33Click();
    void Button34Click();
    void Button35Click();
    // "ISO14443A" / "Mifare"
    void Trm_FSelectClick();
    void Trm_WakeUpClick();
    void Trm_HaltClick();
    void Trm_ReSelClick();
    void Trm_ReturnSectorClick();
    void Trm_AuthAClick();
    void Trm_AuthBClick();
    void Button12Click();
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
    void Button10Click();
    void Trm_BContentChange();
    void Trm_SectrNChange();

private:
    QWidget* buildCommonTab();
    QWidget* buildIso14443Tab();
    QWidget* buildMifarePage();
    QWidget* buildIso15693Tab();
    QWidget* buildDebugTab();
    QWidget* buildBottomPanel();
    void buildMenu();

    void addTraffic(const std::string& line);
    int currentBlockAddress() const;
    // Parses a key field (6 bytes); warns and returns false on bad text.
    bool keyBytes(QComboBox* field, std::uint8_t* out);
    void readTiming(std::uint8_t parameter, QLineEdit* field);
    void valueCommand(std::uint8_t command);
    void addressOnlyCommand(std::uint8_t command);
    void cardParametersWarning();

    Reg reg_;
    ReaderLink& link_;
    CommandExchange exchange_;
    TMfStdRd* dumpWindow_ = nullptr;

public:
    // Controls that handlers and tests reach by name as well.
    QTabWidget* PageControl1 = nullptr;
    QPlainTextEdit* Comms = nullptr;
    QLabel* statusPanels[3] = {};
    // Common
    QLineEdit *R_Type, *R_Ident, *R_Version, *R_ProtocolVersion, *R_Number, *R_Flags;
    QSpinBox* CSpinEdit9;
    QComboBox *ComboBox4, *ComboBox5, *ComboBox6, *ComboBox7, *ComboBox8;
    QComboBox *Reader_Parameter, *Reader_ParamSpeed;
    QLineEdit *Reader_ParamCF, *Reader_ParamSF, *Reader_ParamG, *Reader_ParamA;
    QLineEdit *Edit42, *Edit45, *Edit50;
    // Default display fields, shared with the ISO 15693 panel
    QLineEdit *Edit33, *Edit34, *Edit35, *Edit36;
    // ISO14443A
    QLineEdit *Card_ATQ, *Card_SAK, *Card_UIN;
    QSpinBox *Trm_SectrN, *Trm_BlockNOffs, *Trm_SEEPROM_Addr;
    QSpinBox *CSpinEdit6, *CSpinEdit7, *CSpinEdit8;
    QComboBox *Trm_KeyA, *Trm_KeyB;
    QLabel *Trm_BlockAddr, *Trm_SectorAddr;
    QLineEdit* Trm_BContent;
    QLineEdit *Trm_Value_Show, *Trm_Addr_Show;
    QComboBox *Trm_Block0Access_Show, *Trm_Block1Access_Show, *Trm_Block2Access_Show, *Trm_TrailerAccess_Show;
    QLineEdit *Trm_Value_Create, *Trm_Addr_Create, *Trm_Value_IncDec;
    QComboBox *Trm_Block0Access_Create, *Trm_Block1Access_Create, *Trm_Block2Access_Create, *Trm_TrailerAccess_Create;
    // Service panels
    QGroupBox *DebugGroup, *ReaderICSetupGroup;
    QLineEdit* Edit49;
    QPlainTextEdit* Memo27;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace zelk::terminal::ui

#pragma once
// The issuers' main window: the issuing buttons, the settings controls, the card test list and
// the help page, over the Mifare Classic issuer (kev) or the Mifare Plus issuer (kevplus), which
// adds the card initialisation page with its exchange log. The window holds the settings and
// shows what the issuer tells it; every card operation is the issuer's.
#include <optional>
#include <string>

#include <QMainWindow>

#include "zelk/issuer/classic_issuer.h"
#include "zelk/issuer/issuer_view.h"
#include "zelk/issuer/plus_issuer.h"
#include "zelk/issuer/transactor.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTextEdit;

namespace zelk::issuer::ui {

// "HELP.rtf" in the program's folder, or in share/zelk for an installed program.
QString defaultHelpFile();

// Which issuer the window is built for; the program chooses it.
enum class Edition {
    Kev,      // Mifare Classic
    KevPlus,  // Mifare Plus: 16-byte keys, the initialisation page and its log
};

// Lines the exchange log keeps; older ones are dropped, so that a long session does not make
// every append slower.
inline constexpr int kLogLineLimit = 10000;

class TMainWindow : public QMainWindow, public IssuerView {
    Q_OBJECT
public:
    // `helpFile` is read once, here; the help page says "Not found HELP.rtf" without it.
    TMainWindow(Transactor& link, const QString& helpFile, Edition edition = Edition::Kev, QWidget* parent = nullptr);
    ~TMainWindow() override;

    // Status panel 0, for the link's progress: shown at once, since the reader search blocks
    // the window while it runs.
    void ShowLinkStatus(const std::string& text);
    bool Locked() const { return locked_; }

    // IssuerView
    void ShowMessage(const std::string& text, MessageIcon icon) override;
    bool AskOkCancel(const std::string& text, MessageIcon icon) override;
    void SetCardStatus(const std::string& text) override;
    void ShowWorkCard(const ShownNumber& number) override;
    IssuerSettings ReadSettings() override;
    void WriteSettings(const IssuerSettings& settings) override;
    void SetChecksum(const std::string& text) override;
    void SetListing(const std::string& text) override;
    void AddListingLine(const std::string& line) override;
    // kevplus: the exchange log, also fed with the link's traffic lines.
    void AddLogLine(const std::string& line) override;

    Edition edition() const { return edition_; }

public slots:
    // "Инициализация карт" (kevplus)
    void Button8Click();   // "Перевести карту в рабочую конфигурацию"
    void Button12Click();  // hidden: the service procedure to level 1
    // "Эмиссия"
    void Button15Click();  // "Создать рабочую карту"
    void Button2Click();   // "Прочесть карту"
    void Button6Click();   // "^"
    void Button3Click();   // "Удалить карту из системы"
    void Button1Click();   // "Загрузить настройки с карты программирования"
    void Button4Click();   // "X Запретить изменения X"
    // "Настройки"
    void Button9Click();   // initialisation card for new readers
    void Button5Click();   // initialisation card for system readers
    void Button14Click();  // "Создать карту программирования"
    void ComboBox3Change();
    void RadioButton1Click();
    void RadioButton2Click();
    // "Тест карты"
    void Button7Click();
    void PageControl1Change();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildInitialisationPage();
    QWidget* buildIssuePage();
    QWidget* buildSettingsPage();
    QWidget* buildTestPage();
    QWidget* buildHelpPage(const QString& helpFile);
    // The key box keeps upper-case hex digits, blanks, "." and "-" only; true when the key
    // press was dealt with here.
    bool ComboBox1KeyPress(QKeyEvent* event);
    // kevplus: the key presets of ComboBox1 from the test keys of the settings; the key typed
    // stays as it is.
    void fillKeyPresets(const PlusIssuerKeys& keys);
    void ScrollLogToEnd();
    // Enables the controls by the number mode, the format choice and the lock.
    void ApplyEnabling();

    // Runs `operation` on the edition's issuer.
    template <class Operation>
    void withIssuer(Operation operation);

    Edition edition_;
    std::optional<ClassicIssuer> classic_;
    std::optional<PlusIssuer> plus_;
    // What the window keeps without a control for it (the programming keys, kevplus's test keys).
    IssuerSettings kept_;
    bool locked_ = false;
    // The exchange log shows its newest line until the user scrolls back.
    bool logFollows_ = true;

public:
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet5 = nullptr;  // "Инициализация карт", kevplus only
    QWidget* TabSheet1 = nullptr;  // "Эмиссия"
    QWidget* TabSheet2 = nullptr;  // "Настройки"
    QWidget* TabSheet3 = nullptr;  // "Тест карты"
    QWidget* TabSheet4 = nullptr;  // "Помощь"
    QLabel* statusPanels[2] = {};  // 0: the reader link, 1: the card

    // "Инициализация карт" (kevplus)
    QGroupBox* GroupBoxPersonalise = nullptr;
    QPushButton* Button8 = nullptr;
    QPushButton* Button12 = nullptr;  // never shown
    QPlainTextEdit* Memo2 = nullptr;  // the exchange log

    // "Эмиссия": "Создание рабочих карт"
    QSpinBox* CSpinEdit3 = nullptr;  // "Фасилити:"
    QSpinBox* CSpinEdit4 = nullptr;  // "Код:"
    QLineEdit* Edit1 = nullptr;      // "Маска:"
    QCheckBox* CheckBox1 = nullptr;  // "Инкрементировать"
    QSpinBox* CSpinEdit9 = nullptr;  // "Счетчик:", read only
    QPushButton* Button15 = nullptr;
    // "Проверка рабочих карт", read only
    QSpinBox* CSpinEdit7 = nullptr;
    QSpinBox* CSpinEdit8 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button6 = nullptr;
    // "Удаление карт из системы"
    QPushButton* Button3 = nullptr;
    // The programming card and the lock
    QPushButton* Button1 = nullptr;
    QLabel* Label9 = nullptr;
    QPushButton* Button4 = nullptr;

    // "Настройки"
    QSpinBox* CSpinEdit10 = nullptr;  // "Ячейка:"
    QCheckBox* CellBoxes[7] = {};     // CheckBox6..CheckBox12: cells 1..7
    QGroupBox* GroupBoxKey = nullptr;
    QComboBox* ComboBox1 = nullptr;   // "Ключ:"
    QSpinBox* CSpinEdit1 = nullptr;   // "Рабочий Сектор карты:"
    QCheckBox* CheckBox13 = nullptr;  // "Разрешить Mifare Standart", kevplus only
    QGroupBox* GroupBoxNumberMode = nullptr;
    QComboBox* ComboBox3 = nullptr;
    QGroupBox* GroupBoxInterface = nullptr;
    QRadioButton* RadioButton1 = nullptr;  // "Стандартные форматы:"
    QComboBox* ComboBox2 = nullptr;
    QRadioButton* RadioButton2 = nullptr;  // "Wiegand, длина:"
    QSpinBox* CSpinEdit2 = nullptr;
    QCheckBox* CheckBox2 = nullptr;  // "+ Левая четность,"
    QCheckBox* CheckBox4 = nullptr;  // its "инверт."
    QCheckBox* CheckBox3 = nullptr;  // "+ Правая четность,"
    QCheckBox* CheckBox5 = nullptr;  // its "инверт."
    QPushButton* Button9 = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button14 = nullptr;

    // "Тест карты"
    QPushButton* Button7 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

    // "Помощь"
    QTextEdit* RichEdit1 = nullptr;
};

}  // namespace zelk::issuer::ui

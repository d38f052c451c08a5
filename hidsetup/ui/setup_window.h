#pragma once
// lvd_um's one window: finds a keyboard-emulation reader (USB first, then the serial ports),
// shows and writes its configuration record, builds template items, and shows the reader's
// test output. Everything that talks to a reader lives in the core's SetupSession.
#include <memory>

#include <QString>
#include <QWidget>

#include "zelk/hidsetup/config_record.h"
#include "zelk/hidsetup/setup_session.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTextEdit;
class QTimer;

namespace zelk::platform {
class IniStore;
}

namespace zelk::hidsetup::ui {

class TShape;
class RecordTextValidator;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // `help`: the rich-text help file shown in the help box. What the window asks the user
    // goes through the windows' seam (zelk/widgets/prompter.h).
    TForm1(SetupSession& session, const platform::IniStore& ini, const QString& help, QWidget* parent = nullptr);
    // Stops the report listener before the device goes.
    ~TForm1() override;

    void SearchClick();
    void WriteClick();
    void RememberClick();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void GroupBox5Click();
    void ManualReqClick();
    void Timer1Timer();
    void SaveToFileClick();
    void LoadFromFileClick();

    // The extras to their defaults, while the test group is hidden.
    void ResetExtraSettings();

private:
    void buildControls();
    ConfigFields fieldsFromControls() const;
    void showFields(const ConfigFields& f, bool withExtras);
    void setStatus(const QString& text, const QString& hint, const QColor& color);
    void finishIndication();
    void onTestReport(const QString& text);
    void setExtrasShown(bool shown);
    void setConstructorShown(bool shown);
    void warn(const QString& text);
    // A record file to save to or load from; empty when the user cancels.
    QString chooseRecordFile(bool save);

    SetupSession& session_;
    const platform::IniStore& ini_;
    ConfigFields read_;  // what the last record read held

    QGroupBox* GroupBox1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    QGroupBox* GroupBox5 = nullptr;
    QPushButton* Search = nullptr;
    QPushButton* Write = nullptr;
    QLabel* Label4 = nullptr;
    TShape* Shape2 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QPushButton* Remember = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* SaveToFile = nullptr;
    QPushButton* LoadFromFile = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label7 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QSpinBox* CSpinEdit1 = nullptr;
    QSpinBox* CSpinEdit2 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QSpinBox* CSpinEdit3 = nullptr;
    QSpinBox* CSpinEdit4 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QCheckBox* CheckBox5 = nullptr;
    QCheckBox* CheckBox6 = nullptr;
    QCheckBox* CheckBox7 = nullptr;
    QLabel* Label8 = nullptr;
    QPushButton* Button3 = nullptr;
    TShape* Shape1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QPushButton* ManualReq = nullptr;
    QLineEdit* Edit1 = nullptr;
    QTextEdit* RichEdit1 = nullptr;
    QTimer* Timer1 = nullptr;
    RecordTextValidator* templateValidator_ = nullptr;
    RecordTextValidator* identifierValidator_ = nullptr;
};

// The window caption: "ЛВД setup 0.5" and the maker's web address.
QString windowCaption();
// LVD_UM_HELP.rtf beside the program, or in share/zelk for an installed program.
QString defaultHelpFile();

}  // namespace zelk::hidsetup::ui

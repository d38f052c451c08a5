#pragma once
// "Загрузчик ПО": the loader's main window. It holds the connection settings, the firmware file,
// the load controls and the session's texts over the loader engine, whose worker thread reaches
// the window only through the LoaderView calls, each carried out on the window's thread.
#include <atomic>
#include <memory>
#include <string>

#include <QMainWindow>
#include <QTimer>

#include "loader/ui/gui_call.h"
#include "zelk/loader/bootloader_class.h"
#include "zelk/loader/stored_settings.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTextEdit;

namespace zelk::loader::ui {

class CIoMonitorDlg;

class CBootloaderDlg : public QMainWindow, public LoaderView {
    Q_OBJECT
public:
    struct Options {
        std::string commandLinePath;  // the firmware file to open, if any
        std::string programDir;       // where the start-up scan and the file dialogs look
        CCommPortClass::PortFactory portFactory = platform::makeSerialPort;
    };

    CBootloaderDlg(SettingsStore& store, Options options, QWidget* parent = nullptr);
    // Stops a running session and waits for the worker.
    ~CBootloaderDlg() override;

    CBootloaderClass& engine() { return *engine_; }
    CIoMonitorDlg* monitor() { return monitor_; }
    bool reporting() const { return reporting_; }
    bool startupDone() const { return startupDone_; }
    bool compact() const { return compact_; }
    // Controls touched off the window's thread since the program started: 0 unless the binding
    // to the worker is broken.
    static int offThreadTouches();

    // LoaderView
    void setText(ViewText which, const std::string& text) override;
    void appendLog(const std::string& text, LogColour colour) override;
    void clearLog() override;
    void monitorLine(const std::string& line) override;
    void clearMonitor() override;
    bool monitorWanted() const override { return reporting_; }
    void flashLamp(Lamp lamp) override;
    void setProgressRange(int max) override;
    void setProgress(int pos) override;
    void setPicture(StatusPicture picture) override;
    MsgAnswer messageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                         MsgButtons buttons) override;
    std::optional<int> chooseFirmware(const std::vector<FirmwareRow>& rows) override;
    AuthReply authorisationDialog(const AuthPrompt& prompt) override;
    std::string firmwarePath() override;
    void fileRead(const std::string& path, const std::string& listing) override;
    void runningChanged(bool running) override;

public slots:
    void ConnectTypeChange();
    void DefaultBaudChange();
    void ComPortChange();
    void ProtocolChange();
    void IpAddressChange();
    void IpPortChange();
    void StartClick();
    void AutoWorkClick();
    void MonitorClick();
    void BrowseClick();
    void FileInfoClick();
    void CompactClick();
    void AboutClick();
    // Puts the settings into the controls and checks the link (busy port or ready).
    void Refresh();
    // Settings, then the firmware file from the command line or the program folder.
    void StartupSteps();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildSettings();
    QWidget* buildFileGroup();
    QWidget* buildLoadGroup();
    QWidget* buildBottomStrip();
    // Enabled states and the start button's caption, from the engine's state.
    void updateControls();
    void startRequest();
    bool readFile(const std::string& path);
    // Every change of a control passes here: it counts one made off the window's thread.
    void touch() const;

    StoredSettings stored_;
    Options options_;
    GuiCall gui_{this};
    std::unique_ptr<CBootloaderClass> engine_;
    std::atomic<bool> reporting_{false};
    bool startPending_ = false;  // a start request the worker has not taken yet
    bool closePending_ = false;  // close once the running session has stopped
    bool startupPlanned_ = false;
    bool startupDone_ = false;
    bool compact_ = false;
    QRect fullGeometry_;
    QTimer lampTimers_[2];
    QPixmap lamps_[2][2];  // [send, receive][dark, lit]

public:
    QWidget* topPart = nullptr;  // everything above the bottom strip
    CIoMonitorDlg* monitor_ = nullptr;

    // "Общие:"
    QComboBox* IDC_CONNECT_TYPE = nullptr;  // [1000]
    QPushButton* IDC_MONITOR = nullptr;     // [1026]
    // "Прямое соединение:"
    QComboBox* IDC_COM_PORT = nullptr;      // [1002]
    QComboBox* IDC_DEFAULT_BAUD = nullptr;  // [1001]
    QLineEdit* IDC_LOAD_BAUD = nullptr;     // [1003]
    QLineEdit* IDC_ADD_TOUT = nullptr;      // [1020]
    // "IP Network соединение:"
    QLineEdit* IDC_IP_PORT = nullptr;     // [1004]
    QLineEdit* IDC_IP_ADDRESS = nullptr;  // [1005]
    QComboBox* IDC_PROTOCOL = nullptr;    // [1030]
    // "Файл прошивки:"
    QLineEdit* IDC_FILE_PATH = nullptr;     // [1018]
    QPushButton* IDC_BROWSE = nullptr;      // [1007]
    QPushButton* IDC_FILE_INFO = nullptr;   // [1019]
    QPlainTextEdit* IDC_LISTING = nullptr;  // [1008]
    // "Загрузка файла прошивки:"
    QPushButton* IDC_START = nullptr;      // [1010]
    QTextEdit* IDC_SESSION_LOG = nullptr;  // [1029]
    QLabel* IDC_BOOT_LABEL = nullptr;      // [1011]
    QCheckBox* IDC_AUTO_WORK = nullptr;    // [1025]
    // The bottom strip
    QFrame* IDC_BOTTOM_STRIP = nullptr;    // [1027]
    QLabel* IDC_RX_LAMP = nullptr;         // [1014]
    QLabel* IDC_TX_LAMP = nullptr;         // [1015]
    QLabel* IDC_STATUS_PICTURE = nullptr;  // [1017]
    QProgressBar* IDC_PROGRESS = nullptr;  // [1006]
    QPushButton* IDC_COMPACT = nullptr;    // [1028]
    QLabel* IDC_CONN_LABEL = nullptr;      // [1012]
    QLabel* IDC_STATUS = nullptr;          // [1009]
    // The picture shown now, for tests and the compact view.
    StatusPicture picture = StatusPicture::Idle;
};

}  // namespace zelk::loader::ui

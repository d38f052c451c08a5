#pragma once
// "Загрузчик ПО": the loader's main window. It holds the connection settings, the firmware file,
// the load controls and the session's texts over the loader engine. The engine's worker thread
// reaches the window only through WindowLoaderView (window_view.h), which carries each call out
// on the window's thread; the window's own methods below run there alone.
#include <atomic>
#include <memory>
#include <string>

#include <QMainWindow>
#include <QTimer>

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
class WindowLoaderView;

class CBootloaderDlg : public QMainWindow {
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

    // What the engine shows, on the window's thread: the LoaderView calls, as WindowLoaderView
    // hands them over.
    void setText(ViewText which, const std::string& text);
    void appendLog(const std::string& text, LogColour colour);
    void clearLog();
    void monitorLine(const std::string& line);
    void clearMonitor();
    void flashLamp(Lamp lamp);
    void setProgressRange(int max);
    void setProgress(int pos);
    void setPicture(StatusPicture picture);
    MsgAnswer messageBox(const std::string& text, const std::string& caption, MsgIcon icon, MsgButtons buttons);
    std::optional<int> chooseFirmware(const std::vector<FirmwareRow>& rows);
    AuthReply authorisationDialog(const AuthPrompt& prompt);
    std::string firmwarePath() const;
    void fileRead(const std::string& path, const std::string& listing);
    void runningChanged(bool running);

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

    // The setting controls, each a row of one table: the value taken, stored and reported alike.
    enum class Setting { ConnectType, DefaultBaud, ComPort, Protocol, IpAddress, IpPort };
    struct SettingRow;
    static const SettingRow& settingRow(Setting which);
    void changeSetting(Setting which);

    StoredSettings stored_;
    Options options_;
    std::unique_ptr<WindowLoaderView> view_;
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

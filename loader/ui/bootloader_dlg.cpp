/*
 * Builds the loader's main window and binds it to the loader engine in both directions. A user's
 * change to a setting control passes through changeSetting's table into the engine's settings and
 * is stored at once. Start, stop and auto mode go through startRequest and the engine's requests.
 * The engine answers through the LoaderView overrides, and those that change controls first call
 * touch() to count changes made off the window's thread. Start-up runs once, a moment after the
 * first show: it loads the stored settings, Refresh fills the controls, a firmware file may be
 * read and a load may start. The startPending_ and closePending_ flags cover the gap between a
 * request and the worker's runningChanged report.
 */
#include "loader/ui/bootloader_dlg.h"

#include <algorithm>

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QThread>
#include <QVBoxLayout>

#include "loader/ui/dialogs.h"
#include "loader/ui/io_monitor_dlg.h"
#include "loader/ui/pictures.h"
#include "loader/ui/prompter.h"
#include "loader/ui/widgets.h"
#include "loader/ui/window_view.h"
#include "zelk/loader/window_logic.h"

namespace zelk::loader::ui {

namespace {

// Shown in both the path field and the listing until a file is read. firmwarePath returns whatever
// text the path field holds, so before a read it returns this text.
constexpr const char* kNoFile = "ФАЙЛ ПРОШИВКИ НЕ БЫЛ ОТКРЫТ!";
constexpr const char* kBusy = "Занят!";
// How long a lamp stays lit after flashLamp. A new flash restarts the single-shot timer, so steady
// traffic keeps the lamp lit.
constexpr int kLampMs = 50;
constexpr int kStartupDelayMs = 100;
constexpr QSize kCompactSize(260, 130);

// Shared by every window and raised from other threads, hence atomic. offThreadTouches reads it.
std::atomic<int> offThread{0};

// Black falls through to the closing return, as would any value not listed.
QColor logColour(LogColour c)
{
    switch (c) {
    case LogColour::Red: return QColor(255, 0, 0);
    case LogColour::Blue: return QColor(0, 0, 255);
    case LogColour::Green: return QColor(100, 255, 100);
    case LogColour::Black: break;
    }
    return QColor(0, 0, 0);
}

// Turns a stored address into the form the user sees. If reverseDottedIp rejects it, the stored
// text is shown unchanged rather than an empty field.
QString usualIp(const std::string& reversed)
{
    std::string usual;
    return u8(reverseDottedIp(reversed, usual) ? usual : reversed);
}

QComboBox* dropDown(const char* name, const QStringList& items)
{
    auto* c = named(new QComboBox, name);
    c->addItems(items);
    return c;
}

// Input is limited by filterField with isDigit, so only digits can be typed. The value is still
// parsed and range-checked where it is used.
QLineEdit* numberField(const char* name)
{
    auto* e = named(new QLineEdit, name);
    filterField(e, kNumberFieldChars, isDigit);
    return e;
}

}  // namespace

int CBootloaderDlg::offThreadTouches()
{
    return offThread;
}

void CBootloaderDlg::touch() const
{
    // The window's thread is the one that owns this QObject. A call from any other thread is
    // counted and logged, and the change still goes ahead.
    if (QThread::currentThread() != thread()) {
        ++offThread;
        qCritical("bootloader: a control was changed off the window's thread");
    }
}

CBootloaderDlg::CBootloaderDlg(SettingsStore& store, Options options, QWidget* parent)
    : QMainWindow(parent), stored_(store), options_(std::move(options))
{
    setWindowTitle(u8(kProgramTitle));
    setWindowIcon(programIcon());

    // The top part sits in its own widget so that CompactClick can hide all of it at once. The
    // bottom strip stays outside it.
    auto* central = new QWidget;
    auto* v = new QVBoxLayout(central);
    topPart = named(new QWidget, "TopPart");
    auto* top = new QVBoxLayout(topPart);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(buildSettings());
    top->addWidget(buildFileGroup(), 1);
    top->addWidget(buildLoadGroup(), 2);
    v->addWidget(topPart, 1);
    // Takes the room of the hidden top part in the compact view: the strip stays at the bottom.
    v->addStretch(0);
    v->addWidget(buildBottomStrip());
    setCentralWidget(central);

    // The About box, where a window menu would have had it.
    auto* about = named(new QAction(u8("&About Bootloader..."), this), "ID_ABOUT");
    about->setShortcut(QKeySequence::HelpContents);
    connect(about, &QAction::triggered, this, &CBootloaderDlg::AboutClick);
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    // Index 0 is the send lamp (IDC_TX_LAMP) and index 1 the receive lamp (IDC_RX_LAMP). In
    // lamps_[i], slot 0 is dark and slot 1 is lit. The lambda needs the lamp labels, so
    // buildBottomStrip must already have run above.
    for (int i = 0; i < 2; ++i) {
        const Lamp which = i == 0 ? Lamp::Send : Lamp::Receive;
        lamps_[i][0] = lampPixmap(which, false);
        lamps_[i][1] = lampPixmap(which, true);
        lampTimers_[i].setSingleShot(true);
        lampTimers_[i].setInterval(kLampMs);
        QLabel* lamp = i == 0 ? IDC_TX_LAMP : IDC_RX_LAMP;
        connect(&lampTimers_[i], &QTimer::timeout, this, [this, lamp, i] { lamp->setPixmap(lamps_[i][0]); });
    }

    monitor_ = new CIoMonitorDlg(stored_, u8(options_.programDir), this);
    // The view must exist before the engine, which is given *view_. updateControls reads engine_,
    // so it can only run after the engine is made.
    view_ = std::make_unique<WindowLoaderView>(*this);
    engine_ = std::make_unique<CBootloaderClass>(*view_, options_.portFactory);
    updateControls();
    resize(760, 640);
}

CBootloaderDlg::~CBootloaderDlg()
{
    // The worker's calls get their fallbacks from here on, so that it can end its session.
    view_->detach();
    // monitor_ is a child of this window. Deleting it here also takes it out of the window's
    // children, so the base destructor does not delete it a second time.
    engine_.reset();
    delete monitor_;
    monitor_ = nullptr;
}

QWidget* CBootloaderDlg::buildSettings()
{
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);

    auto* general = new QGroupBox(u8("Общие:"));
    auto* gf = new QFormLayout(general);
    IDC_CONNECT_TYPE = dropDown("IDC_CONNECT_TYPE", {u8("Прямое"), u8("IP Network")});
    IDC_MONITOR = named(new QPushButton(u8("Монитор")), "IDC_MONITOR");
    gf->addRow(u8("Тип соединения:"), IDC_CONNECT_TYPE);
    gf->addRow(IDC_MONITOR);

    auto* direct = new QGroupBox(u8("Прямое соединение:"));
    auto* df = new QFormLayout(direct);
    QStringList ports;
    // COMn sits at index n-1, for example COM3 at index 2. Refresh and the ComPort setting row
    // both rely on this mapping.
    for (int n = 1; n <= kMaxComPort; ++n)
        ports << QStringLiteral("COM%1").arg(n);
    IDC_COM_PORT = dropDown("IDC_COM_PORT", ports);
    QStringList speeds;
    // The list keeps the order of kSpeeds, and Refresh finds the current speed's index by
    // searching that same array.
    for (auto s : kSpeeds)
        speeds << QString::number(s);
    IDC_DEFAULT_BAUD = dropDown("IDC_DEFAULT_BAUD", speeds);
    IDC_LOAD_BAUD = numberField("IDC_LOAD_BAUD");
    IDC_ADD_TOUT = numberField("IDC_ADD_TOUT");
    df->addRow(u8("СОМ - порт:"), IDC_COM_PORT);
    df->addRow(u8("Скорость по умолчанию:"), IDC_DEFAULT_BAUD);
    df->addRow(u8("Скорость загрузки:"), IDC_LOAD_BAUD);
    df->addRow(u8("Доп. тайм-аут на повт.(мс):"), IDC_ADD_TOUT);

    auto* network = new QGroupBox(u8("IP Network соединение:"));
    auto* nf = new QFormLayout(network);
    IDC_IP_PORT = numberField("IDC_IP_PORT");
    IDC_IP_ADDRESS = named(new QLineEdit, "IDC_IP_ADDRESS");
    IDC_IP_ADDRESS->setInputMethodHints(Qt::ImhPreferNumbers);
    filterField(IDC_IP_ADDRESS, kIpAddressChars, isAddressChar);
    IDC_PROTOCOL = dropDown("IDC_PROTOCOL", {QStringLiteral("UDP"), QStringLiteral("TCP")});
    nf->addRow(u8("IP порт:"), IDC_IP_PORT);
    nf->addRow(u8("IP адрес:"), IDC_IP_ADDRESS);
    nf->addRow(u8("Протокол:"), IDC_PROTOCOL);

    h->addWidget(general);
    h->addWidget(direct);
    h->addWidget(network);

    // Only the user's own choices are stored; a refresh filling the lists stores nothing.
    connect(IDC_CONNECT_TYPE, &QComboBox::activated, this, &CBootloaderDlg::ConnectTypeChange);
    connect(IDC_DEFAULT_BAUD, &QComboBox::activated, this, &CBootloaderDlg::DefaultBaudChange);
    connect(IDC_COM_PORT, &QComboBox::activated, this, &CBootloaderDlg::ComPortChange);
    connect(IDC_PROTOCOL, &QComboBox::activated, this, &CBootloaderDlg::ProtocolChange);
    connect(IDC_IP_ADDRESS, &QLineEdit::textEdited, this, &CBootloaderDlg::IpAddressChange);
    // The port is stored whenever its text changes, also when a refresh puts it there.
    connect(IDC_IP_PORT, &QLineEdit::textChanged, this, &CBootloaderDlg::IpPortChange);
    connect(IDC_MONITOR, &QPushButton::clicked, this, &CBootloaderDlg::MonitorClick);
    return row;
}

QWidget* CBootloaderDlg::buildFileGroup()
{
    auto* group = new QGroupBox(u8("Файл прошивки:"));
    auto* v = new QVBoxLayout(group);
    auto* line = new QHBoxLayout;
    // The path field stays editable, and firmwarePath reads its text as it stands.
    IDC_FILE_PATH = named(new QLineEdit(u8(kNoFile)), "IDC_FILE_PATH");
    IDC_BROWSE = named(new QPushButton(u8("Обзор...")), "IDC_BROWSE");
    IDC_FILE_INFO = named(new QPushButton(QStringLiteral("?")), "IDC_FILE_INFO");
    IDC_FILE_INFO->setMaximumWidth(32);
    line->addWidget(IDC_FILE_PATH, 1);
    line->addWidget(IDC_BROWSE);
    line->addWidget(IDC_FILE_INFO);
    v->addLayout(line);
    IDC_LISTING = named(new QPlainTextEdit(u8(kNoFile)), "IDC_LISTING");
    IDC_LISTING->setReadOnly(true);
    IDC_LISTING->setFont(fixedFont("Courier New", 8));
    v->addWidget(IDC_LISTING);
    connect(IDC_BROWSE, &QPushButton::clicked, this, &CBootloaderDlg::BrowseClick);
    connect(IDC_FILE_INFO, &QPushButton::clicked, this, &CBootloaderDlg::FileInfoClick);
    return group;
}

QWidget* CBootloaderDlg::buildLoadGroup()
{
    auto* group = new QGroupBox(u8("Загрузка файла прошивки:"));
    auto* v = new QVBoxLayout(group);
    auto* line = new QHBoxLayout;
    IDC_START = named(new QPushButton(u8("Загрузить ПО")), "IDC_START");
    IDC_START->setMinimumWidth(120);
    IDC_AUTO_WORK = named(new QCheckBox(u8("Работать автоматически")), "IDC_AUTO_WORK");
    IDC_BOOT_LABEL = named(new QLabel(u8("Внутрикрист.загрузчик:")), "IDC_BOOT_LABEL");
    // The Ignored width policy lets a long text from the engine be cut off instead of widening the
    // row. The same applies to IDC_STATUS below.
    IDC_BOOT_LABEL->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(IDC_START);
    line->addWidget(IDC_BOOT_LABEL, 1);
    line->addWidget(IDC_AUTO_WORK);
    v->addLayout(line);

    IDC_SESSION_LOG = named(new QTextEdit, "IDC_SESSION_LOG");
    IDC_SESSION_LOG->setReadOnly(true);
    IDC_SESSION_LOG->setAcceptRichText(false);
    // A grey base with blue default text. appendLog still sets a colour of its own on each piece
    // it adds.
    QPalette p = IDC_SESSION_LOG->palette();
    p.setColor(QPalette::Base, QColor(180, 180, 190));
    p.setColor(QPalette::Text, QColor(0, 0, 255));
    IDC_SESSION_LOG->setPalette(p);
    IDC_SESSION_LOG->setFont(fixedFont("Courier", 10.5));
    v->addWidget(IDC_SESSION_LOG);

    connect(IDC_START, &QPushButton::clicked, this, &CBootloaderDlg::StartClick);
    connect(IDC_AUTO_WORK, &QCheckBox::clicked, this, &CBootloaderDlg::AutoWorkClick);
    return group;
}

QWidget* CBootloaderDlg::buildBottomStrip()
{
    IDC_BOTTOM_STRIP = named(new QFrame, "IDC_BOTTOM_STRIP");
    IDC_BOTTOM_STRIP->setFrameShape(QFrame::StyledPanel);
    // A fixed height keeps the strip the same size in the compact view, where the stretch above
    // takes the freed room.
    IDC_BOTTOM_STRIP->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    IDC_RX_LAMP = named(new QLabel, "IDC_RX_LAMP");
    IDC_TX_LAMP = named(new QLabel, "IDC_TX_LAMP");
    IDC_RX_LAMP->setPixmap(lampPixmap(Lamp::Receive, false));
    IDC_TX_LAMP->setPixmap(lampPixmap(Lamp::Send, false));
    IDC_RX_LAMP->setToolTip(u8("Приём"));
    IDC_TX_LAMP->setToolTip(u8("Передача"));
    IDC_PROGRESS = named(new QProgressBar, "IDC_PROGRESS");
    IDC_PROGRESS->setTextVisible(false);
    IDC_PROGRESS->setMinimumWidth(40);
    IDC_STATUS_PICTURE = named(new QLabel, "IDC_STATUS_PICTURE");
    IDC_STATUS_PICTURE->setPixmap(statusPixmap(StatusPicture::Idle));
    IDC_COMPACT = named(new QPushButton(QStringLiteral("<>")), "IDC_COMPACT");
    IDC_COMPACT->setFixedWidth(28);
    IDC_COMPACT->setToolTip(u8("Компактный вид"));
    IDC_CONN_LABEL = named(new QLabel(QStringLiteral("COM - инфо")), "IDC_CONN_LABEL");
    IDC_CONN_LABEL->setFixedWidth(120);
    IDC_STATUS = named(new QLabel, "IDC_STATUS");
    IDC_STATUS->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    // Lamps, compact button and connection label keep their places at the left, the progress
    // bar and the status line stretch, the picture stays at the right edge.
    auto* lamps = new QHBoxLayout;
    lamps->addWidget(IDC_RX_LAMP);
    lamps->addWidget(IDC_TX_LAMP);
    lamps->addWidget(IDC_PROGRESS, 1);
    lamps->addWidget(IDC_COMPACT);
    auto* texts = new QHBoxLayout;
    texts->addWidget(IDC_CONN_LABEL);
    texts->addWidget(IDC_STATUS, 1);
    auto* rows = new QVBoxLayout;
    rows->addLayout(lamps);
    rows->addLayout(texts);
    auto* strip = new QHBoxLayout(IDC_BOTTOM_STRIP);
    strip->setContentsMargins(4, 4, 4, 4);
    strip->addLayout(rows, 1);
    strip->addWidget(IDC_STATUS_PICTURE);
    connect(IDC_COMPACT, &QPushButton::clicked, this, &CBootloaderDlg::CompactClick);
    return IDC_BOTTOM_STRIP;
}

// ---- what the engine shows, on the window's thread (the worker reaches it through the view) ----

void CBootloaderDlg::setText(ViewText which, const std::string& text)
{
    touch();
    switch (which) {
    // Each text passes through displayText before it is shown. The Title case renames the window
    // itself.
    case ViewText::StatusLine: IDC_STATUS->setText(displayText(text)); break;
    case ViewText::BootLoaderLabel: IDC_BOOT_LABEL->setText(displayText(text)); break;
    case ViewText::ConnectionLabel: IDC_CONN_LABEL->setText(displayText(text)); break;
    case ViewText::Title: setWindowTitle(displayText(text)); break;
    }
}

void CBootloaderDlg::appendLog(const std::string& text, LogColour colour)
{
    touch();
    QTextCharFormat format;
    format.setForeground(logColour(colour));
    format.setFont(IDC_SESSION_LOG->font());
    // A cursor of its own puts the text at the end, whatever the user has selected or clicked. No
    // line break is added, so the text must carry its own. The format also carries the log's font,
    // so inserted runs keep the fixed font.
    QTextCursor end(IDC_SESSION_LOG->document());
    end.movePosition(QTextCursor::End);
    end.insertText(displayText(text), format);
    // Scrolling to the maximum after each insert keeps the newest line in view.
    QScrollBar* bar = IDC_SESSION_LOG->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void CBootloaderDlg::clearLog()
{
    touch();
    IDC_SESSION_LOG->clear();
}

void CBootloaderDlg::monitorLine(const std::string& line)
{
    // Nothing is collected while the monitor is hidden by its button.
    if (!reporting_)
        return;
    touch();
    monitor_->appendText(line);
}

void CBootloaderDlg::clearMonitor()
{
    touch();
    monitor_->ClearClick();
}

void CBootloaderDlg::flashLamp(Lamp lamp)
{
    touch();
    // Lamp::Send maps to index 0 and the TX lamp. Every other value maps to index 1 and the RX
    // lamp.
    const int i = lamp == Lamp::Send ? 0 : 1;
    (i == 0 ? IDC_TX_LAMP : IDC_RX_LAMP)->setPixmap(lamps_[i][1]);
    lampTimers_[i].start();
}

void CBootloaderDlg::setProgressRange(int max)
{
    touch();
    IDC_PROGRESS->setRange(0, max);
}

void CBootloaderDlg::setProgress(int pos)
{
    touch();
    // A position past the range is pinned to the maximum. For example, with a range of 0..100, a
    // position of 130 shows 100.
    IDC_PROGRESS->setValue(std::min(pos, IDC_PROGRESS->maximum()));
}

void CBootloaderDlg::setPicture(StatusPicture p)
{
    touch();
    // The public picture field is kept in step with the pixmap shown.
    picture = p;
    IDC_STATUS_PICTURE->setPixmap(statusPixmap(p));
}

MsgAnswer CBootloaderDlg::messageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                                     MsgButtons buttons)
{
    return showLoaderBox(this, displayText(text), displayText(caption), icon, buttons);
}

std::optional<int> CBootloaderDlg::chooseFirmware(const std::vector<FirmwareRow>& rows)
{
    CFirmwareChoiceDlg dialog(rows, this);
    // A rejected dialog gives nullopt. An accepted one gives the dialog's selected row.
    if (prompter().runDialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    return dialog.selectedRow();
}

AuthReply CBootloaderDlg::authorisationDialog(const AuthPrompt& prompt)
{
    CAuthorizationDlg dialog(prompt, this);
    // The dialog's result is not checked: reply() is returned however it was closed.
    prompter().runDialog(dialog);
    return dialog.reply();
}

std::string CBootloaderDlg::firmwarePath() const
{
    return IDC_FILE_PATH->text().toStdString();
}

void CBootloaderDlg::fileRead(const std::string& path, const std::string& listing)
{
    touch();
    IDC_FILE_PATH->setText(u8(path));
    IDC_LISTING->setPlainText(displayText(listing));
    // Refresh then redraws the settings and probes the port again, and updateControls takes in the
    // engine's new file state.
    Refresh();
}

void CBootloaderDlg::runningChanged(bool running)
{
    touch();
    // A running report means the worker has taken the pending start, so the flag is no longer
    // needed.
    if (running)
        startPending_ = false;
    updateControls();
    // close() runs closeEvent again. With nothing running and no start pending, it is now
    // accepted.
    if (!running && closePending_)
        close();
}

// ---- the window's own events ----

void CBootloaderDlg::updateControls()
{
    touch();
    // A pending start counts as running. Between a click and the worker's report, the button
    // already reads "СТОП!" and the settings are locked.
    const bool running = engine_->running() || startPending_;
    const ControlStates c = controlStates(running, engine_->fileRead(), engine_->settings().connectType);
    IDC_CONNECT_TYPE->setEnabled(c.connectType);
    IDC_COM_PORT->setEnabled(c.comPort);
    IDC_DEFAULT_BAUD->setEnabled(c.defaultBaud);
    IDC_LOAD_BAUD->setEnabled(c.loadBaud);
    IDC_IP_PORT->setEnabled(c.ipPort);
    IDC_IP_ADDRESS->setEnabled(c.ipAddress);
    IDC_PROTOCOL->setEnabled(c.protocol);
    IDC_BROWSE->setEnabled(c.browse);
    IDC_FILE_INFO->setEnabled(c.fileInfo);
    IDC_START->setEnabled(c.start);
    IDC_START->setText(u8(running ? "СТОП!" : "Загрузить ПО"));
}

void CBootloaderDlg::Refresh()
{
    touch();
    LoaderSettings s = engine_->settings();
    IDC_CONNECT_TYPE->setCurrentIndex(s.connectType == ConnectType::Network ? 1 : 0);
    const auto speed = std::find(kSpeeds.begin(), kSpeeds.end(), s.defaultBaud);
    // A speed not found in kSpeeds shows the first entry, while the engine's setting stays as it
    // was.
    IDC_DEFAULT_BAUD->setCurrentIndex(speed == kSpeeds.end() ? 0 : static_cast<int>(speed - kSpeeds.begin()));
    // A port outside 1..kMaxComPort shows COM1 (index 0), for example comPort 0. The setting
    // itself is not changed.
    IDC_COM_PORT->setCurrentIndex(s.comPort >= 1 && s.comPort <= kMaxComPort ? s.comPort - 1 : 0);
    IDC_LOAD_BAUD->setText(QString::number(s.loadBaud));
    // The extra timeout always comes from the store here and is pushed into the engine before the
    // field shows it.
    s.addTimeoutMs = stored_.addTimeout();
    engine_->setSettings(s);
    IDC_ADD_TOUT->setText(QString::number(s.addTimeoutMs));
    // Because of the textChanged binding, this runs IpPortChange. That reads the field back, puts
    // the port into the engine and stores it.
    IDC_IP_PORT->setText(QString::number(s.ipPort));
    IDC_PROTOCOL->setCurrentIndex(s.protocol == Protocol::Tcp ? 1 : 0);
    IDC_IP_ADDRESS->setText(usualIp(s.strIp));

    IDC_STATUS->clear();
    // A network link is not probed and always shows as ready. A direct link opens the COM port at
    // the default speed to test it, and failure shows the busy picture and label.
    if (s.connectType == ConnectType::Network) {
        setPicture(StatusPicture::LinkReady);
        IDC_CONN_LABEL->setText(QString::number(s.ipPort) + QStringLiteral("   ") + usualIp(s.strIp));
    } else if (!probeComPort(options_.portFactory, s.comPort, s.defaultBaud)) {
        setPicture(StatusPicture::PortBusy);
        IDC_CONN_LABEL->setText(u8(kBusy));
    } else {
        setPicture(StatusPicture::LinkReady);
        IDC_CONN_LABEL->setText(QStringLiteral("COM %1   %2").arg(s.comPort).arg(s.defaultBaud));
    }
    IDC_AUTO_WORK->setChecked(engine_->autoMode());
    updateControls();
}

void CBootloaderDlg::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Only the first show plans start-up. Showing the window again later does not repeat the
    // start-up steps.
    if (startupPlanned_)
        return;
    startupPlanned_ = true;
    // After the window is on the screen, so that dialogs of the start-up have it behind them.
    QTimer::singleShot(kStartupDelayMs, this, &CBootloaderDlg::StartupSteps);
}

bool CBootloaderDlg::readFile(const std::string& path)
{
    // A file that cannot be read leaves the window as it was, but for a word on why: a file
    // opened from a file manager would otherwise seem to be ignored.
    std::string why;
    // On success, the engine is expected to report through fileRead, which fills the path and
    // listing.
    if (engine_->AnalizeOneHexFile(path, &why))
        return true;
    // A failure with an empty reason changes nothing on screen.
    if (!why.empty())
        IDC_STATUS->setText(u8("Файл прошивки не прочитан: ") + u8(path) + QStringLiteral(" (") + u8(why) +
                            QLatin1Char(')'));
    return false;
}

void CBootloaderDlg::StartupSteps()
{
    LoaderSettings s = engine_->settings();
    // Stored settings go into the engine before Refresh, so the controls show them and not the
    // engine's defaults.
    stored_.load(s);
    engine_->setSettings(s);
    Refresh();

    const StartupPlan plan = planStartup(options_.commandLinePath, options_.programDir);
    bool read = false;
    switch (plan.action) {
    case StartupPlan::ReadFile: read = readFile(plan.path); break;
    case StartupPlan::OpenDialog: {
        const QString path = openFirmwareDialog(this, u8(options_.programDir));
        // A cancelled dialog gives an empty path, and then no read is tried.
        read = !path.isEmpty() && readFile(path.toStdString());
        break;
    }
    case StartupPlan::FileList: {
        CFileListDlg list(plan.files, u8(options_.programDir), this);
        // readFile runs only when the list was accepted, so cancelling leaves read false.
        read = prompter().runDialog(list) == QDialog::Accepted && readFile(list.chosenPath().toStdString());
        break;
    }
    }
    // Set whether or not a file was read. A load starts automatically only after a successful read
    // in auto mode.
    startupDone_ = true;
    if (read && engine_->autoMode())
        startRequest();
}

void CBootloaderDlg::startRequest()
{
    LoaderSettings s = engine_->settings();
    // The network fields are checked only for a network link. A direct link ignores them.
    if (s.connectType == ConnectType::Network && !ipPortFromField(IDC_IP_PORT->text().toStdString())) {
        // The port shown is not the one a session would use: neither is loaded into.
        IDC_AUTO_WORK->setChecked(false);
        engine_->setAutoMode(false);
        showLoaderBox(this, u8("Недопустимый IP порт! Укажите число от 1 до 65535."), u8("Информация"),
                      MsgIcon::Information);
        return;
    }
    std::string reversed;
    if (s.connectType == ConnectType::Network && !reverseDottedIp(IDC_IP_ADDRESS->text().toStdString(), reversed)) {
        // Nor with an address other than the one shown.
        IDC_AUTO_WORK->setChecked(false);
        engine_->setAutoMode(false);
        showLoaderBox(this, u8("Недопустимый IP адрес! Укажите адрес вида 192.168.0.7."), u8("Информация"),
                      MsgIcon::Information);
        return;
    }
    // Both fields are read only here, at start, not as they are edited. Their leading numbers are
    // clamped to 0..kMaxFieldNumber, so a negative value becomes 0.
    s.loadBaud = static_cast<std::uint32_t>(
        std::clamp<long>(parseLeadingInt(IDC_LOAD_BAUD->text().toStdString()), 0, kMaxFieldNumber));
    s.addTimeoutMs = static_cast<std::uint32_t>(
        std::clamp<long>(parseLeadingInt(IDC_ADD_TOUT->text().toStdString()), 0, kMaxFieldNumber));
    engine_->setSettings(s);
    // A failed save is reported, but the start still goes ahead with the value already in the
    // engine.
    if (!stored_.saveAddTimeout(s.addTimeoutMs))
        reportSettingsFailure(this, stored_);
    // Set before the request so that updateControls below locks the controls at once.
    // runningChanged(true) clears it.
    startPending_ = true;
    engine_->startRequest();
    updateControls();
}

// One row a setting control: how its value enters the settings and how it is stored. read()
// says false when the control holds nothing usable yet; then nothing is taken or stored.
struct CBootloaderDlg::SettingRow {
    bool (*read)(CBootloaderDlg& w, LoaderSettings& s);
    bool (*save)(StoredSettings& stored, const LoaderSettings& s);
    bool changesControls;  // the connection type decides which controls may be used
};

namespace {

// A field's text turns red while it holds no usable value.
bool markValid(QLineEdit* field, bool valid)
{
    field->setStyleSheet(valid ? QString() : QStringLiteral("color: red"));
    return valid;
}

}  // namespace

const CBootloaderDlg::SettingRow& CBootloaderDlg::settingRow(Setting which)
{
    // The rows follow the order of the Setting enum, because they are indexed by its value. A new
    // Setting needs a row at the same position. Only ConnectType has changesControls set.
    static const SettingRow rows[] = {
        // Setting::ConnectType
        {[](CBootloaderDlg& w, LoaderSettings& s) {
             s.connectType = w.IDC_CONNECT_TYPE->currentIndex() == 1 ? ConnectType::Network : ConnectType::Direct;
             return true;
         },
         [](StoredSettings& st, const LoaderSettings& s) { return st.saveConnectType(s.connectType); }, true},
        // Setting::DefaultBaud
        {[](CBootloaderDlg& w, LoaderSettings& s) {
             const long n = parseLeadingInt(w.IDC_DEFAULT_BAUD->currentText().toStdString());
             // A text with no leading number parses as 0, and 1200 is used in its place.
             s.defaultBaud = n == 0 ? 1200 : static_cast<std::uint32_t>(n);
             return true;
         },
         [](StoredSettings& st, const LoaderSettings& s) { return st.saveDefaultBaud(s.defaultBaud); }, false},
        // Setting::ComPort
        {[](CBootloaderDlg& w, LoaderSettings& s) {
             // The index maps back to a port number, for example index 2 to COM3.
             s.comPort = w.IDC_COM_PORT->currentIndex() + 1;
             return true;
         },
         [](StoredSettings& st, const LoaderSettings& s) { return st.saveComPort(s.comPort); }, false},
        // Setting::Protocol
        {[](CBootloaderDlg& w, LoaderSettings& s) {
             s.protocol = w.IDC_PROTOCOL->currentIndex() == 1 ? Protocol::Tcp : Protocol::Udp;
             return true;
         },
         [](StoredSettings& st, const LoaderSettings& s) { return st.saveProtocol(s.protocol); }, false},
        // Setting::IpAddress: only a whole address is taken; the field may hold half of one while
        // it is typed.
        {[](CBootloaderDlg& w, LoaderSettings& s) {
             std::string reversed;
             if (!markValid(w.IDC_IP_ADDRESS, reverseDottedIp(w.IDC_IP_ADDRESS->text().toStdString(), reversed)))
                 return false;
             s.strIp = reversed;
             return true;
         },
         [](StoredSettings& st, const LoaderSettings& s) { return st.saveStrIp(s.strIp); }, false},
        // Setting::IpPort: a number outside 1..65535 is neither used nor stored.
        {[](CBootloaderDlg& w, LoaderSettings& s) {
             const auto port = ipPortFromField(w.IDC_IP_PORT->text().toStdString());
             if (!markValid(w.IDC_IP_PORT, port.has_value()))
                 return false;
             s.ipPort = *port;
             return true;
         },
         [](StoredSettings& st, const LoaderSettings& s) { return st.saveIpPort(s.ipPort); }, false},
    };
    return rows[static_cast<int>(which)];
}

void CBootloaderDlg::changeSetting(Setting which)
{
    const SettingRow& row = settingRow(which);
    // Only the one field is changed, on a copy of the engine's current settings. The others go
    // back unchanged.
    LoaderSettings s = engine_->settings();
    if (!row.read(*this, s))
        return;
    engine_->setSettings(s);
    // The engine already holds the new value when a save fails. The failure is only reported.
    if (!row.save(stored_, s))
        reportSettingsFailure(this, stored_);
    if (row.changesControls)
        updateControls();
}

void CBootloaderDlg::ConnectTypeChange()
{
    changeSetting(Setting::ConnectType);
}

void CBootloaderDlg::DefaultBaudChange()
{
    changeSetting(Setting::DefaultBaud);
}

void CBootloaderDlg::ComPortChange()
{
    changeSetting(Setting::ComPort);
}

void CBootloaderDlg::ProtocolChange()
{
    changeSetting(Setting::Protocol);
}

void CBootloaderDlg::IpAddressChange()
{
    changeSetting(Setting::IpAddress);
}

void CBootloaderDlg::IpPortChange()
{
    changeSetting(Setting::IpPort);
}

void CBootloaderDlg::StartClick()
{
    // A start the worker has not yet taken can also be stopped, because the pending flag counts as
    // running.
    if (engine_->running() || startPending_)
        engine_->stopRequest();
    else
        startRequest();
}

void CBootloaderDlg::AutoWorkClick()
{
    const bool on = IDC_AUTO_WORK->isChecked();
    engine_->setAutoMode(on);
    // Ticking the box starts a load at once if none is running or pending. Unticking it only
    // changes the mode.
    if (on && !engine_->running() && !startPending_)
        startRequest();
}

void CBootloaderDlg::MonitorClick()
{
    const bool show = !monitor_->isVisible();
    monitor_->setVisible(show);
    // The worker reads reporting_ through monitorWanted, so hiding the monitor also stops lines
    // being sent to it.
    reporting_ = show;
    if (!stored_.saveMonitorShown(show))
        reportSettingsFailure(this, stored_);
}

void CBootloaderDlg::BrowseClick()
{
    const QString path = openFirmwareDialog(this, u8(options_.programDir));
    if (!path.isEmpty())
        readFile(path.toStdString());
}

void CBootloaderDlg::FileInfoClick()
{
    const std::string path = IDC_FILE_PATH->text().toStdString();
    // Only an empty field stops here. Any other text, including the placeholder, is passed to
    // filePropertiesText, which gives either the text to show or a reason.
    if (path.empty())
        return;
    std::string why;
    const auto text = filePropertiesText(path, why);
    if (text)
        showLoaderBox(this, displayText(*text), u8("Свойства файла"), MsgIcon::Information);
    else
        showLoaderBox(this, u8(why), u8(kProgramTitle), MsgIcon::Information);
}

void CBootloaderDlg::CompactClick()
{
    if (!compact_) {
        // The full geometry is kept so that the second click restores the same position and size.
        fullGeometry_ = geometry();
        topPart->hide();
        compact_ = true;
        // The minimum size is cleared so the window can shrink to kCompactSize. Otherwise the
        // layout's minimum would stop it.
        setMinimumSize(0, 0);
        resize(kCompactSize);
    } else {
        topPart->show();
        compact_ = false;
        setGeometry(fullGeometry_);
    }
}

void CBootloaderDlg::AboutClick()
{
    CAboutDlg about(this);
    prompter().runDialog(about);
}

void CBootloaderDlg::closeEvent(QCloseEvent* event)
{
    if (!engine_->running() && !startPending_) {
        event->accept();
        return;
    }
    // A close during a session is always refused at first. A second close while a stop is already
    // pending is refused without asking again.
    event->ignore();
    if (closePending_)
        return;
    // A device left half-loaded may not start again: the session is stopped and seen to its end.
    if (showLoaderBox(this, u8("Идёт загрузка ПО. Остановить её и закрыть программу?"), u8(kProgramTitle),
                      MsgIcon::Question, MsgButtons::YesNo) != MsgAnswer::Yes)
        return;
    // The session may have ended while the question was open, so the state is checked once more.
    if (!engine_->running() && !startPending_) {
        // The session ended while the question was open: nothing is left to wait for, and a
        // flag left set would close the window after the next load.
        event->accept();
        return;
    }
    // runningChanged(false) sees this flag and closes the window once the worker stops.
    closePending_ = true;
    engine_->stopRequest();
}

void CBootloaderDlg::keyPressEvent(QKeyEvent* event)
{
    // Neither Enter nor Escape closes the window: an operator's stray key must not end a load.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    // These keys are swallowed. Every other key goes on to QMainWindow.
    case Qt::Key_Escape: event->accept(); return;
    default: QMainWindow::keyPressEvent(event);
    }
}

}  // namespace zelk::loader::ui

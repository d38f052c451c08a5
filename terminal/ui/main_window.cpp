// The main window's frame: menu, tabs, traffic memo, status bar and settings. The panels do
// the rest; the frame only places them and ties the few controls that several of them follow.
#include "terminal/ui/main_window.h"

#include <QApplication>
#include <QDate>
#include <QFontDatabase>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "terminal/ui/about_box.h"
#include "terminal/ui/bottom_panel.h"
#include "terminal/ui/com_setup_dialog.h"
#include "terminal/ui/common_panel.h"
#include "terminal/ui/debug_panel.h"
#include "terminal/ui/hitag_panel.h"
#include "terminal/ui/iso14443a_panel.h"
#include "terminal/ui/iso15693_panel.h"
#include "terminal/ui/level4_panel.h"
#include "terminal/ui/mifare_panel.h"
#include "terminal/ui/protocol_setup_dialog.h"
#include "terminal/ui/rfic_panel.h"
#include "terminal/ui/timings_panel.h"

namespace zelk::terminal::ui {

namespace {
// The fixed client size; the window's height also adds the menu bar's height when it is fixed
// below.
constexpr int kClientWidth = 833;
constexpr int kClientHeight = 650;
// The memo keeps the most recent lines only, so a soak loop of days holds its memory flat once
// the memo is full (some 2300 card cycles of 22 lines).
constexpr int kTrafficLines = 50000;
// While the ticket loop runs, traffic lines are collected and appended at most once per this
// interval.
constexpr int kTrafficBatchMs = 100;
}  // namespace

// exchange_ is built on the link, then rfic_ and loop_ take the exchange; loop_ also takes
// timer1_.
TMainWindow::TMainWindow(std::string settingsPath, ReaderLink& link, QWidget* parent)
    : QMainWindow(parent),
      reg_(std::move(settingsPath)),
      link_(link),
      exchange_(link),
      rfic_(exchange_),
      loop_(exchange_, rfic_, timer1_)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("cto"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    // Every traffic line the exchange reports goes through addTraffic, which decides between
    // appending now and batching.
    exchange_.onTraffic = [this](const std::string& line) { addTraffic(line); };
    trafficFlush_.setSingleShot(true);
    trafficFlush_.setInterval(kTrafficBatchMs);
    connect(&trafficFlush_, &QTimer::timeout, this, &TMainWindow::flushTraffic);
    // A fresh TComCfg reads the port and network records from the settings on each call, so
    // changes saved by the port dialog apply without rebuilding the exchange.
    exchange_.configuredPort = [this] { return TComCfg(reg_).portRecord(); };
    exchange_.configuredNetwork = [this] { return TComCfg(reg_).networkRecord(); };

    buildMenu();
    auto* central = new QWidget(this);
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(4, 4, 4, 0);
    v->setSpacing(4);
    PageControl1 = named(new QTabWidget(central), "PageControl1");

    commonPanel = new TCommonPanel(exchange_);
    PageControl1->addTab(commonPanel, QStringLiteral("Common"));

    iso14443aPanel = new TIso14443APanel(exchange_);
    mifarePanel = new TMifarePanel(exchange_);
    level4Panel = new TLevel4Panel(exchange_);
    timingsPanel = new TTimingsPanel(exchange_);
    // The Mifare, Level 4 and Timings pages go into the ISO14443A panel's own tab widget; DesFire,
    // SmartMX and ISO7816 are empty named pages between them.
    QTabWidget* sub = iso14443aPanel->PageControlISO14443A;
    sub->addTab(mifarePanel, QStringLiteral("Mifare"));
    sub->addTab(level4Panel, QStringLiteral("Level 4"));
    sub->addTab(named(new QWidget, "TabDesFire"), QStringLiteral("DesFire"));
    sub->addTab(named(new QWidget, "TabSmartMX"), QStringLiteral("SmartMX"));
    sub->addTab(named(new QWidget, "TabISO7816"), QStringLiteral("ISO7816"));
    sub->addTab(timingsPanel, QStringLiteral("Timings"));
    PageControl1->addTab(iso14443aPanel, QStringLiteral("ISO14443A"));

    iso15693Panel = new TIso15693Panel(exchange_);
    PageControl1->addTab(iso15693Panel, QStringLiteral("ISO15693"));

    auto* hitag = named(new QTabWidget, "PageControlHiTAG");
    hitagPanel = new THitagPanel(exchange_);
    hitag->addTab(hitagPanel, QStringLiteral("RW"));
    auto* setUp = named(new QWidget, "TabHiTAGSetUp");
    auto* setUpLayout = new QVBoxLayout(setUp);
    setUpLayout->addWidget(named(new QGroupBox(QStringLiteral("Reciver setup")), "GroupReciverSetup"), 1);
    hitag->addTab(setUp, QStringLiteral("SetUp"));
    PageControl1->addTab(hitag, QStringLiteral("HiTAG"));

    PageControl1->addTab(named(new QWidget, "Tab125kHz"), QStringLiteral("125kHz"));

    auto* debug = named(new QTabWidget, "PageControlDebug");
    debugPanel = new TDebugPanel(exchange_, loop_, rfic_, reg_);
    rficPanel = new TRficPanel(exchange_, rfic_);
    debug->addTab(debugPanel, QStringLiteral("Debug Mifare"));
    debug->addTab(rficPanel, QStringLiteral("RFIC setup"));
    PageControl1->addTab(debug, QStringLiteral("Debug"));
    v->addWidget(PageControl1, 1);

    Comms = named(new QPlainTextEdit(central), "Comms");
    Comms->setReadOnly(true);
    Comms->setLineWrapMode(QPlainTextEdit::NoWrap);
    Comms->setMaximumBlockCount(kTrafficLines);
    Comms->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Comms->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Comms->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Comms->setFixedHeight(96);
    v->addWidget(Comms);
    bottomPanel = new TBottomPanel(exchange_);
    v->addWidget(bottomPanel);
    setCentralWidget(central);

    // Controls that other panels follow.
    exchange_.address = [this] { return static_cast<std::uint8_t>(commonPanel->CSpinEdit9->value()); };
    // A change to the address spin or to Level 4's FSDI, DSI or DRI spin calls Trm_SectrNChange on
    // the Mifare page.
    for (QSpinBox* s :
         {commonPanel->CSpinEdit9, level4Panel->CSpinEdit6, level4Panel->CSpinEdit7, level4Panel->CSpinEdit8})
        connect(s, &QSpinBox::valueChanged, mifarePanel, &TMifarePanel::Trm_SectrNChange);
    // Mifare asks only for the FWT+TX read; each Level 4 request triggers Button34Click and then
    // Button35Click, in the order they are connected.
    connect(mifarePanel, &TMifarePanel::fwtTxReadWanted, bottomPanel, &TBottomPanel::Button35Click);
    connect(level4Panel, &TLevel4Panel::timingsReadWanted, bottomPanel, &TBottomPanel::Button34Click);
    connect(level4Panel, &TLevel4Panel::timingsReadWanted, bottomPanel, &TBottomPanel::Button35Click);
    // The ticket loop takes its test block from the Mifare page, its preset sets from the chip
    // page and shows the chip's image there.
    loop_.settings = [this] {
        // Built anew on each call, so the loop sees the protocol and test block as they are at
        // that moment.
        return TicketSettings{debugPanel->cardProtocol(), mifarePanel->Trm_SectrN->value(),
                              mifarePanel->Trm_BlockNOffs->value()};
    };
    loop_.updateSettings = [this] {
        RficUpdateSettings s = debugPanel->updateSettings();
        s.presets = rficPanel->presetTexts();
        // The date is taken at each update, not at start-up, and is passed as day, month and year
        // numbers.
        const QDate today = QDate::currentDate();
        s.today = {today.day(), today.month(), today.year()};
        return s;
    };
    loop_.onImage = [this] { rficPanel->showImage(); };
    // After each showing of the loop's view, the chip page learns whether the loop is updating.
    connect(debugPanel, &TDebugPanel::loopShown, rficPanel, [this] { rficPanel->setUpdating(loop_.updating()); });
    // A test block changed under a running loop stops it: the block was checked at START.
    for (QSpinBox* s : {mifarePanel->Trm_SectrN, mifarePanel->Trm_BlockNOffs})
        connect(s, &QSpinBox::valueChanged, this, [this] { loop_.targetChanged(); });
    // Changing the card protocol counts as a target change as well.
    connect(debugPanel->ComboBox12, &QComboBox::currentIndexChanged, this, [this] { loop_.targetChanged(); });

    // Panel 0 is the wide one; panels 1 and 2 show the port and baud text that LoadSettings
    // writes.
    const int widths[3] = {450, 80, 80};
    for (int i = 0; i < 3; ++i) {
        statusPanels[i] = new QLabel(this);
        statusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        statusPanels[i]->setFixedWidth(widths[i]);
        statusPanels[i]->setFrameShape(QFrame::StyledPanel);
        statusBar()->addWidget(statusPanels[i]);
    }
    statusBar()->setSizeGripEnabled(false);

    setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    // Centred on the primary screen only if one is reported; otherwise the window stays at its
    // default position.
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());

    // Must run last, because it calls applySettings on panels built above.
    LoadSettings();
}

TMainWindow::~TMainWindow()
{
    // The panels listen to the exchange, which goes with this object's members: they go first.
    delete takeCentralWidget();
}

void TMainWindow::setDumpWindow(TMfStdRd* w)
{
    mifarePanel->setDumpWindow(w);
}

void TMainWindow::buildMenu()
{
    QMenu* file = menuBar()->addMenu(u8("&Файл"));
    connect(file->addAction(u8("Выход")), &QAction::triggered, this, &TMainWindow::N2Click);
    QMenu* setup = menuBar()->addMenu(u8("&Настройка"));
    connect(setup->addAction(u8("Параметры порта")), &QAction::triggered, this, &TMainWindow::ComSetupClick);
    connect(setup->addAction(u8("Параметры протокола")), &QAction::triggered, this, &TMainWindow::ProtocolSetupClick);
    QMenu* help = menuBar()->addMenu(QStringLiteral("?"));
    connect(help->addAction(u8("О программе")), &QAction::triggered, this, &TMainWindow::AboutClick);
}

void TMainWindow::LoadSettings()
{
    const LoadedSettings s = zelk::terminal::LoadSettings(reg_, link_);
    statusPanels[1]->setText(u8(s.statusPort));
    statusPanels[2]->setText(u8(s.statusBaud));
    // Without the main keys only the status bar changes; the panels keep their current values.
    if (!s.mainKeysRead)
        return;
    debugPanel->applySettings(s);
    commonPanel->applySettings(s);
    rficPanel->applySettings(s);
}

void TMainWindow::addTraffic(const std::string& line)
{
    // With the loop stopped, any batch left from a run is flushed first so the lines stay in
    // order, then the line is appended at once.
    if (!loop_.running()) {
        flushTraffic();
        Comms->appendPlainText(u8(line));
        return;
    }
    // The single-shot timer is started only by the first queued line, so a batch is flushed no
    // later than 100 ms after that line; later lines do not push it back.
    pendingTraffic_ << u8(line);
    if (!trafficFlush_.isActive())
        trafficFlush_.start();
}

void TMainWindow::flushTraffic()
{
    // Called on every line while the loop is stopped, so an empty queue is the common case.
    if (pendingTraffic_.isEmpty())
        return;
    // One append for the whole batch; its lines still count separately toward the 50000-line
    // limit.
    Comms->appendPlainText(pendingTraffic_.join(QLatin1Char('\n')));
    pendingTraffic_.clear();
}

void TMainWindow::N2Click()
{
    close();
}

void TMainWindow::ComSetupClick()
{
    // The port is released before the dialog opens; LoadSettings afterwards applies the saved
    // settings through the link.
    releasePortForScan(reg_, link_);
    {
        // The inner scope destroys the dialog before LoadSettings reads the settings again.
        TComSetupDialog dialog(reg_, this);
        dialog.exec();
    }
    LoadSettings();
}

void TMainWindow::ProtocolSetupClick()
{
    {
        // Scoped like the port dialog, so the dialog is gone before the settings are read again.
        TProtocolSetupDialog dialog(reg_, this);
        dialog.exec();
    }
    LoadSettings();
}

void TMainWindow::AboutClick()
{
    TAboutBox about(this);
    about.exec();
}

}  // namespace zelk::terminal::ui

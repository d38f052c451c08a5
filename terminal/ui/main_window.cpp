// The main window's frame: menu, tabs, traffic memo, status bar, settings, and the window
// side of the command routine.
#include "main_window.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "about_box.h"
#include "com_setup_dialog.h"
#include "mf_std_rd.h"
#include "prompter.h"
#include "protocol_setup_dialog.h"

namespace zelk::terminal::ui {

namespace {
constexpr int kClientWidth = 833;
constexpr int kClientHeight = 650;
constexpr int kTrafficLines = 50000;  // the memo keeps the most recent lines only
}  // namespace

TMainWindow::TMainWindow(std::string settingsPath, ReaderLink& link, QWidget* parent)
    : QMainWindow(parent), reg_(std::move(settingsPath)), link_(link), exchange_(link)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("cto"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    exchange_.onTraffic = [this](const std::string& line) { addTraffic(line); };
    exchange_.address = [this] { return static_cast<std::uint8_t>(CSpinEdit9->value()); };
    exchange_.configuredPort = [this] { return TComCfg(reg_).portRecord(); };
    exchange_.configuredNetwork = [this] { return TComCfg(reg_).networkRecord(); };

    buildMenu();
    auto* central = new QWidget(this);
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(4, 4, 4, 0);
    v->setSpacing(4);
    PageControl1 = named(new QTabWidget(central), "PageControl1");
    PageControl1->addTab(buildCommonTab(), QStringLiteral("Common"));
    PageControl1->addTab(buildIso14443Tab(), QStringLiteral("ISO14443A"));
    PageControl1->addTab(buildIso15693Tab(), QStringLiteral("ISO15693"));
    auto* hitag = named(new QTabWidget, "PageControlHiTAG");
    hitag->addTab(named(new QWidget, "TabHiTAGRW"), QStringLiteral("RW"));
    hitag->addTab(named(new QWidget, "TabHiTAGSetUp"), QStringLiteral("SetUp"));
    PageControl1->addTab(hitag, QStringLiteral("HiTAG"));
    PageControl1->addTab(named(new QWidget, "Tab125kHz"), QStringLiteral("125kHz"));
    PageControl1->addTab(buildDebugTab(), QStringLiteral("Debug"));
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
    v->addWidget(buildBottomPanel());
    setCentralWidget(central);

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
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());

    LoadSettings();
}

TMainWindow::~TMainWindow() = default;

void TMainWindow::buildMenu()
{
    QMenu* file = menuBar()->addMenu(u8("&Файл"));
    connect(file->addAction(u8("Выход")), &QAction::triggered, this, &TMainWindow::N2Click);
    QMenu* setup = menuBar()->addMenu(u8("&Настройка"));
    connect(setup->addAction(u8("Параметры порта")), &QAction::triggered, this, &TMainWindow::ComSetupClick);
    connect(setup->addAction(u8("Параметры протокола")), &QAction::triggered, this,
            &TMainWindow::ProtocolSetupClick);
    QMenu* help = menuBar()->addMenu(QStringLiteral("?"));
    connect(help->addAction(u8("О программе")), &QAction::triggered, this, &TMainWindow::AboutClick);
}

QWidget* TMainWindow::buildBottomPanel()
{
    auto* panel = named(new QWidget, "BottomPanel");
    auto* rows = new QVBoxLayout(panel);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    auto* h = new QHBoxLayout;
    rows->addLayout(h);
    auto* b13 = button("Button13", "Reset field");
    ComboBox8 = list("ComboBox8", {QStringLiteral("Default (ISO14443A)"), QStringLiteral("ISO14443A"),
                                   QStringLiteral("ISO15693"), QStringLiteral("ISO14443B"), QStringLiteral("I-CODE"),
                                   QStringLiteral("Tag-It")});
    auto* b14 = button("Button14", "Disable field");
    auto* b15 = button("Button15", "Minimize power");
    connect(b13, &QPushButton::clicked, this, &TMainWindow::Button13Click);
    connect(b14, &QPushButton::clicked, this, &TMainWindow::Button14Click);
    connect(b15, &QPushButton::clicked, this, &TMainWindow::Button15Click);
    ComboBox8->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    h->addWidget(b13);
    h->addWidget(ComboBox8);
    h->addWidget(b14);
    h->addWidget(b15);
    h->addStretch(1);
    h = new QHBoxLayout;
    rows->addLayout(h);

    struct Timing {
        const char* label;
        QLineEdit** field;
        const char* fieldName;
        const char* buttonName;
        void (TMainWindow::*slot)();
    };
    const Timing timings[] = {
        {"Timer", &Edit42, "Edit42", "Button33", &TMainWindow::Button33Click},
        {"FWT", &Edit45, "Edit45", "Button34", &TMainWindow::Button34Click},
        {"FWT+TX", &Edit50, "Edit50", "Button35", &TMainWindow::Button35Click},
    };
    for (const auto& t : timings) {
        h->addWidget(new QLabel(u8(t.label)));
        *t.field = field(t.fieldName);
        (*t.field)->setFixedWidth(90);
        h->addWidget(*t.field);
        auto* rd = button(t.buttonName, "Rd");
        rd->setFixedWidth(32);
        connect(rd, &QPushButton::clicked, this, t.slot);
        h->addWidget(rd);
        h->addSpacing(16);
    }
    h->addStretch(1);
    return panel;
}

QWidget* TMainWindow::buildIso15693Tab()
{
    auto* page = named(new QWidget, "TabISO15693");
    auto* v = new QVBoxLayout(page);
    // The answer read-outs that the default display fills for several commands.
    auto* g = named(new QGroupBox(QStringLiteral("Answer")), "GroupAnswer");
    auto* grid = new QGridLayout(g);
    struct Readout {
        const char* label;
        QLineEdit** field;
        const char* name;
    };
    const Readout readouts[] = {{"Collision", &Edit36, "Edit36"}, {"RX Flags", &Edit35, "Edit35"},
                                {"RX Error", &Edit34, "Edit34"},  {"RX Data", &Edit33, "Edit33"}};
    int row = 0;
    for (const auto& r : readouts) {
        grid->addWidget(new QLabel(u8(r.label)), row, 0);
        *r.field = field(r.name, true);
        grid->addWidget(*r.field, row++, 1);
    }
    v->addWidget(g);
    v->addStretch(1);
    return page;
}

QWidget* TMainWindow::buildDebugTab()
{
    auto* tabs = named(new QTabWidget, "PageControlDebug");

    auto* mifare = named(new QWidget, "TabDebugMifare");
    auto* mv = new QVBoxLayout(mifare);
    DebugGroup = named(new QGroupBox(QStringLiteral("Debug")), "DebugGroup");
    auto* dg = new QHBoxLayout(DebugGroup);
    dg->addWidget(new QLabel(QStringLiteral("Pass")));
    Edit49 = field("Edit49");
    dg->addWidget(Edit49);
    Memo27 = named(new QPlainTextEdit, "Memo27");
    Memo27->installEventFilter(this);
    dg->addWidget(Memo27, 1);
    mv->addWidget(DebugGroup);
    mv->addStretch(1);

    auto* rfic = named(new QWidget, "TabRFICSetup");
    auto* rv = new QVBoxLayout(rfic);
    ReaderICSetupGroup = named(new QGroupBox(QStringLiteral("Reader IC setup")), "ReaderICSetupGroup");
    new QVBoxLayout(ReaderICSetupGroup);
    rv->addWidget(ReaderICSetupGroup);
    rv->addStretch(1);

    // Service panels stay hidden and disabled until the access code opens them.
    for (QGroupBox* g : {DebugGroup, ReaderICSetupGroup}) {
        g->setVisible(false);
        g->setEnabled(false);
    }
    tabs->addTab(mifare, QStringLiteral("Debug Mifare"));
    tabs->addTab(rfic, QStringLiteral("RFIC setup"));
    return tabs;
}

bool TMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Memo27 && event->type() == QEvent::FocusOut)
        reg_.RegWrite("Main", "DebugMemo", Memo27->toPlainText().toStdString());
    return QMainWindow::eventFilter(watched, event);
}

void TMainWindow::LoadSettings()
{
    const LoadedSettings s = zelk::terminal::LoadSettings(reg_, link_);
    statusPanels[1]->setText(QString::fromStdString(s.statusPort));
    statusPanels[2]->setText(QString::fromStdString(s.statusBaud));
    if (!s.mainKeysRead)
        return;
    Edit49->setText(QString::fromStdString(s.eepAutoUpdate));
    Reader_ParamA->setText(QString::fromStdString(s.eepGPass));
    Memo27->clear();
    Memo27->appendPlainText(QString::fromStdString(s.debugMemo));
    ReaderICSetupGroup->setVisible(s.access.rfic);
    ReaderICSetupGroup->setEnabled(s.access.rfic);
    DebugGroup->setVisible(s.access.debug);
    DebugGroup->setEnabled(s.access.debug);
}

void TMainWindow::addTraffic(const std::string& line)
{
    Comms->appendPlainText(QString::fromStdString(line));
}

void TMainWindow::stopTimers()
{
    // The ticket simulation's timers live on the "Debug Mifare" page; nothing runs yet.
}

std::uint8_t TMainWindow::ExecCommand(std::uint8_t command)
{
    const std::uint8_t code = exchange_.ExecCommand(command);
    const AnswerDisplay& d = exchange_.display();
    auto text = [](const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); };
    switch (d.kind) {
    case AnswerDisplay::ReaderInfo:
        R_Type->setText(text(d.info.name));
        R_Ident->setText(text(d.info.ident));
        R_Version->setText(text(d.info.revision));
        R_ProtocolVersion->setText(text(d.info.protocol));
        R_Number->setText(text(d.info.number));
        R_Flags->setText(text(d.info.flags));
        break;
    case AnswerDisplay::CardId:
        Card_ATQ->setText(text(d.card.atq));
        Card_SAK->setText(text(d.card.sak));
        Card_UIN->setText(text(d.card.uid));
        break;
    case AnswerDisplay::BlockContent:
        Trm_BContent->setText(text(d.block));
        break;
    case AnswerDisplay::Default:
        Edit36->setText(text(d.fields.collision));
        Edit35->setText(text(d.fields.rxFlags));
        Edit34->setText(text(d.fields.rxError));
        Edit33->setText(text(d.fields.rxData));
        break;
    case AnswerDisplay::None:
        break;
    }
    return code;
}

void TMainWindow::N2Click()
{
    close();
}

void TMainWindow::ComSetupClick()
{
    releasePortForScan(reg_, link_);
    {
        TComSetupDialog dialog(reg_, this);
        dialog.exec();
    }
    LoadSettings();
}

void TMainWindow::ProtocolSetupClick()
{
    {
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

/*
 * Builds the issuer's main window and serves as the issuer's view: it owns either a Plus or a
 * Classic issuer, chosen by edition, and hands each button press to it, while the issuer calls
 * back into the messages, settings, listing and log methods. Settings live in the widgets plus the
 * kept_ copy, which holds the fields that have no widget; ReadSettings starts from kept_ and
 * overlays the widgets, and WriteSettings stores a new copy and fills the widgets from it. Every
 * settings write, number-mode change, format switch and lock ends in ApplyEnabling, so enabling
 * always follows ControlEnabled. Only the Plus edition has the initialisation page with its log.
 */
#include "issuer/ui/main_window.h"

#include <array>
#include <climits>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include "zelk/common/rtf.h"
#include "zelk/platform/config_dir.h"
#include "zelk/platform/file_read.h"
#include "zelk/widgets/prompter.h"
#include "zelk/widgets/widgets.h"

namespace zelk::issuer::ui {

namespace {

// The Classic edition's fixed size; the constructor uses kPlusWindowHeight instead for the Plus
// edition.
constexpr int kWindowWidth = 760;
constexpr int kWindowHeight = 440;
// kevplus's settings page has one row more: its key takes a row of its own.
constexpr int kPlusWindowHeight = 468;
// Fixed width of status panel 0, which shows the link status.
constexpr int kLinkPanelWidth = 260;
// Stays in the help page when the help file cannot be read.
constexpr const char* kHelpMissing = "Not found HELP.rtf";
// The Plus log's first text, shown before any line is added.
constexpr const char* kLogStart = "Карты Mifare Plus поставляются в специальной конфигурации";

using widgets::button;
using widgets::named;
using widgets::spin;
using widgets::str;
using widgets::u8;

// Information, and any value the switch does not name, both end in the information icon.
widgets::BoxIcon boxIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Error: return widgets::BoxIcon::Error;
    case MessageIcon::Warning: return widgets::BoxIcon::Warning;
    case MessageIcon::Information: break;
    }
    return widgets::BoxIcon::Information;
}

// A group box with its caption converted by u8 and its object name set through named.
QGroupBox* group(const char* name, const char* caption)
{
    return named(new QGroupBox(u8(caption)), name);
}

QLabel* label(const char* caption)
{
    return new QLabel(u8(caption));
}

// Turns a fixed array of UTF-8 captions into a list for addItems, in the same order.
template <std::size_t N>
QStringList items(const std::array<const char*, N>& texts)
{
    QStringList list;
    for (const char* t : texts)
        list << u8(t);
    return list;
}

// Interface flag bits of the four parity boxes, in the order CheckBox2, CheckBox4, CheckBox3,
// CheckBox5.
constexpr std::array<std::uint8_t, 4> kParityBits{kLeadingParity, kLeadingParityInverted, kTrailingParity,
                                                  kTrailingParityInverted};

}  // namespace

// HELP.rtf in the program-data folder that platform::programDataDirectory derives from the
// application's folder.
QString defaultHelpFile()
{
    return QString::fromStdString(
               platform::programDataDirectory(QCoreApplication::applicationDirPath().toStdString())) +
           QStringLiteral("/HELP.rtf");
}

// Exactly one of plus_ and classic_ is engaged here, and withIssuer relies on that; the pages are
// built before any connect call because the builders create the buttons connected below.
TMainWindow::TMainWindow(Transactor& link, const QString& helpFile, Edition edition, QWidget* parent)
    : QMainWindow(parent), edition_(edition)
{
    const bool plus = edition_ == Edition::KevPlus;
    if (plus) {
        plus_.emplace(link, *this);
        // Set before buildSettingsPage, which fills the key presets from kept_.plusKeys, and
        // before WriteSettings shows kept_.
        kept_.systemKey = PlusKeyPresets(kept_.plusKeys).back();
    } else {
        classic_.emplace(link, *this);
    }
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(plus ? QStringLiteral("KEV PLUS v3.0") : QStringLiteral("KEV v2.0"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    auto* central = new QWidget(this);
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(4, 4, 4, 0);
    PageControl1 = named(new QTabWidget(central), "PageControl1");
    TabSheet1 = named(buildIssuePage(), "TabSheet1");
    TabSheet2 = named(buildSettingsPage(), "TabSheet2");
    TabSheet3 = named(buildTestPage(), "TabSheet3");
    TabSheet4 = named(buildHelpPage(helpFile), "TabSheet4");
    // Added before the other tabs, the initialisation page takes index 0 and opens first in the
    // Plus edition.
    if (plus) {
        TabSheet5 = named(buildInitialisationPage(), "TabSheet5");
        PageControl1->addTab(TabSheet5, u8("Инициализация карт"));
    }
    PageControl1->addTab(TabSheet1, u8("Эмиссия"));
    PageControl1->addTab(TabSheet2, u8("Настройки"));
    PageControl1->addTab(TabSheet3, u8("Тест карты"));
    PageControl1->addTab(TabSheet4, u8("Помощь"));
    v->addWidget(PageControl1);
    setCentralWidget(central);

    // Panel 0 holds the link status (ShowLinkStatus) and panel 1 the card status (SetCardStatus);
    // the stretch i gives panel 1 the rest of the bar's width.
    const char* initial[2] = {"None reader found", ""};
    for (int i = 0; i < 2; ++i) {
        statusPanels[i] = new QLabel(u8(initial[i]), this);
        statusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        statusPanels[i]->setFrameShape(QFrame::StyledPanel);
        statusBar()->addWidget(statusPanels[i], i);
    }
    statusPanels[0]->setFixedWidth(kLinkPanelWidth);
    statusBar()->setSizeGripEnabled(false);

    // Fills every widget from kept_ and applies enabling before the signals are connected, so the
    // first fill does not run the change handlers.
    WriteSettings(kept_);
    connect(Button15, &QPushButton::clicked, this, &TMainWindow::Button15Click);
    connect(Button2, &QPushButton::clicked, this, &TMainWindow::Button2Click);
    connect(Button6, &QPushButton::clicked, this, &TMainWindow::Button6Click);
    connect(Button3, &QPushButton::clicked, this, &TMainWindow::Button3Click);
    connect(Button1, &QPushButton::clicked, this, &TMainWindow::Button1Click);
    connect(Button4, &QPushButton::clicked, this, &TMainWindow::Button4Click);
    connect(Button9, &QPushButton::clicked, this, &TMainWindow::Button9Click);
    connect(Button5, &QPushButton::clicked, this, &TMainWindow::Button5Click);
    connect(Button14, &QPushButton::clicked, this, &TMainWindow::Button14Click);
    connect(Button7, &QPushButton::clicked, this, &TMainWindow::Button7Click);
    connect(ComboBox3, &QComboBox::currentIndexChanged, this, &TMainWindow::ComboBox3Change);
    connect(RadioButton1, &QRadioButton::toggled, this, &TMainWindow::RadioButton1Click);
    connect(RadioButton2, &QRadioButton::toggled, this, &TMainWindow::RadioButton2Click);
    // Button8 and Button12 are created only by buildInitialisationPage, which runs only in the
    // Plus edition.
    if (plus) {
        connect(Button8, &QPushButton::clicked, this, &TMainWindow::Button8Click);
        connect(Button12, &QPushButton::clicked, this, &TMainWindow::Button12Click);
    }
    connect(PageControl1, &QTabWidget::currentChanged, this, &TMainWindow::PageControl1Change);
    // Key presses in the editable key box go through eventFilter to ComboBox1KeyPress.
    ComboBox1->lineEdit()->installEventFilter(this);

    // The window cannot be resized; it is centred on the primary screen when there is one.
    setFixedSize(kWindowWidth, plus ? kPlusWindowHeight : kWindowHeight);
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

TMainWindow::~TMainWindow() = default;

// A generic lambda lets one call serve both issuer types: it runs on whichever issuer the
// constructor engaged.
template <class Operation>
void TMainWindow::withIssuer(Operation operation)
{
    if (plus_)
        operation(*plus_);
    else
        operation(*classic_);
}

QWidget* TMainWindow::buildInitialisationPage()
{
    auto* page = new QWidget;
    GroupBoxPersonalise = group("GroupBoxPersonalise", " Перевод карт из транспортной в рабочую конфигурацию ");
    auto* pg = new QHBoxLayout(GroupBoxPersonalise);
    Button8 = button("Button8", "Перевести карту в рабочую конфигурацию");
    // The service procedure that leaves a card at level 1 is not offered to users.
    Button12 = button("Button12", "Button12");
    // The button stays connected in the Plus edition, so showing it is enough to offer level-1
    // personalisation.
    Button12->setVisible(false);
    pg->addWidget(Button8);
    pg->addWidget(Button12);
    pg->addStretch(1);
    Memo2 = named(new QPlainTextEdit, "Memo2");
    Memo2->setReadOnly(true);
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The log keeps at most kLogLineLimit lines and drops the oldest as new ones come in.
    Memo2->setMaximumBlockCount(kLogLineLimit);
    Memo2->setPlainText(u8(kLogStart));
    // The log follows its newest line unless the user scrolls back to read older ones. Only
    // the user's own scrolling decides it: while the page is hidden the range is not kept up.
    QScrollBar* bar = Memo2->verticalScrollBar();
    // With a maximum of 120 and the slider dragged to 80, logFollows_ turns false and stays false
    // until the user brings the slider back to 120.
    connect(bar, &QScrollBar::actionTriggered, this,
            [this, bar](int) { logFollows_ = bar->sliderPosition() >= bar->maximum(); });
    auto* v = new QVBoxLayout(page);
    v->addWidget(GroupBoxPersonalise);
    v->addWidget(Memo2, 1);
    return page;
}

QWidget* TMainWindow::buildIssuePage()
{
    auto* page = new QWidget;

    auto* make = group("GroupBoxMake", "Создание рабочих карт");
    auto* mg = new QGridLayout(make);
    // Facility takes any int here, while the check group's facility shown from a card is limited
    // to 0..255.
    CSpinEdit3 = spin("CSpinEdit3", INT_MIN, INT_MAX, 0);
    CSpinEdit4 = spin("CSpinEdit4", 0, kMaxCode, 0);
    Edit1 = named(new QLineEdit, "Edit1");
    CheckBox1 = named(new QCheckBox(u8("Инкрементировать")), "CheckBox1");
    CSpinEdit9 = spin("CSpinEdit9", 0, kMaxCounter, 0);
    // The counter is only shown: WriteSettings sets it and ReadSettings passes it back unchanged.
    CSpinEdit9->setReadOnly(true);
    Button15 = button("Button15", "Создать рабочую карту");
    mg->addWidget(label("Фасилити:"), 0, 0);
    mg->addWidget(CSpinEdit3, 0, 1);
    mg->addWidget(label("Код:"), 1, 0);
    mg->addWidget(CSpinEdit4, 1, 1);
    mg->addWidget(label("Маска:"), 2, 0);
    mg->addWidget(Edit1, 2, 1);
    mg->addWidget(CheckBox1, 3, 1);
    mg->addWidget(label("Счетчик:"), 4, 0);
    mg->addWidget(CSpinEdit9, 4, 1);
    mg->addWidget(Button15, 5, 0, 1, 2);

    auto* check = group("GroupBoxCheck", "Проверка рабочих карт");
    auto* cg = new QGridLayout(check);
    CSpinEdit7 = spin("CSpinEdit7", 0, 255, 0);
    CSpinEdit8 = spin("CSpinEdit8", 0, kMaxCode, 0);
    // The check fields are read-only because ShowWorkCard fills them from a card that was read;
    // Button6 copies them into the make fields.
    CSpinEdit7->setReadOnly(true);
    CSpinEdit8->setReadOnly(true);
    Edit2 = named(new QLineEdit, "Edit2");
    Edit2->setReadOnly(true);
    Button2 = button("Button2", "Прочесть карту");
    Button6 = button("Button6", "^");
    Button6->setFixedWidth(32);
    cg->addWidget(label("Фасилити:"), 0, 0);
    cg->addWidget(CSpinEdit7, 0, 1, 1, 2);
    cg->addWidget(label("Код:"), 1, 0);
    cg->addWidget(CSpinEdit8, 1, 1, 1, 2);
    cg->addWidget(label("Маска:"), 2, 0);
    cg->addWidget(Edit2, 2, 1, 1, 2);
    // Row 3 takes the spare height, so the read buttons sit at the bottom of the group.
    cg->setRowStretch(3, 1);
    cg->addWidget(Button2, 5, 0, 1, 2);
    cg->addWidget(Button6, 5, 2);

    auto* remove = group("GroupBoxDelete", "Удаление карт из системы");
    auto* rg = new QVBoxLayout(remove);
    Button3 = button("Button3", "Удалить карту из системы");
    rg->addWidget(Button3);

    auto* system = group("GroupBoxSystem", "");
    auto* sg = new QGridLayout(system);
    Button1 = button("Button1", "Загрузить настройки с карты программирования");
    Label9 = named(new QLabel, "Label9");
    Label9->setMinimumWidth(40);
    // Nothing in this file sets locked_ back to false once this button is pressed.
    Button4 = button("Button4", "X Запретить изменения X");
    sg->addWidget(Button1, 0, 0, 1, 2);
    sg->addWidget(Button4, 1, 0);
    sg->addWidget(Label9, 1, 1);

    auto* g = new QGridLayout(page);
    g->addWidget(make, 0, 0);
    g->addWidget(check, 0, 1);
    g->addWidget(remove, 1, 0);
    g->addWidget(system, 1, 1);
    g->setRowStretch(2, 1);
    g->setColumnStretch(0, 1);
    g->setColumnStretch(1, 1);
    return page;
}

QWidget* TMainWindow::buildSettingsPage()
{
    auto* page = new QWidget;

    auto* cells = group("GroupBoxCells", "");
    auto* clg = new QGridLayout(cells);
    CSpinEdit10 = spin("CSpinEdit10", 0, kMaxCell, 0);
    clg->addWidget(label("Ячейка:"), 0, 0);
    clg->addWidget(CSpinEdit10, 0, 1, Qt::AlignLeft);
    clg->addWidget(label("Включенные Ячейки:"), 1, 0, 1, 2);
    auto* boxes = new QGridLayout;
    clg->addLayout(boxes, 2, 0, 1, 2);
    clg->setColumnStretch(1, 1);
    // Box k stands for cell k+1 and for bit k+1 of enabledCells; cell 1 has no box, since
    // ReadSettings always sets bit 0.
    static constexpr const char* kCellBoxNames[7] = {"CheckBox6",  "CheckBox7",  "CheckBox8", "CheckBox9",
                                                     "CheckBox10", "CheckBox11", "CheckBox12"};
    for (int k = 0; k < 7; ++k) {
        auto* number = new QLabel(QString::number(k + 1));
        number->setAlignment(Qt::AlignHCenter);
        CellBoxes[k] = named(new QCheckBox, kCellBoxNames[k]);
        boxes->addWidget(number, 0, k);
        boxes->addWidget(CellBoxes[k], 1, k, Qt::AlignHCenter);
    }

    GroupBoxKey = group("GroupBoxKey", "");
    auto* kv = new QVBoxLayout(GroupBoxKey);
    auto* keyRow = new QHBoxLayout;
    kv->addLayout(keyRow);
    ComboBox1 = named(new QComboBox, "ComboBox1");
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    // The Plus presets come from kept_.plusKeys, which the constructor set before this builder
    // ran.
    if (edition_ == Edition::KevPlus) {
        fillKeyPresets(kept_.plusKeys);
    } else {
        ComboBox1->addItems(items(kClassicKeyPresets));
    }
    ComboBox1->setToolTip(u8(kKeyHint));
    // The working sector ranges over every sector of a 4K card and starts at 2.
    CSpinEdit1 = spin("CSpinEdit1", 0, cards::classic::kSectors4K - 1, 2);
    keyRow->addWidget(label("Ключ:"));
    keyRow->addWidget(ComboBox1, 1);
    // A 16-byte key takes the whole row: the sector and the Classic box go to the next one.
    QHBoxLayout* sectorRow = keyRow;
    if (edition_ == Edition::KevPlus) {
        sectorRow = new QHBoxLayout;
        kv->addLayout(sectorRow);
    } else {
        keyRow->addSpacing(12);
    }
    sectorRow->addWidget(label("Рабочий Сектор карты:"));
    sectorRow->addWidget(CSpinEdit1);
    if (edition_ == Edition::KevPlus) {
        CheckBox13 = named(new QCheckBox(u8("Разрешить Mifare Standart")), "CheckBox13");
        sectorRow->addSpacing(24);
        sectorRow->addWidget(CheckBox13);
        sectorRow->addStretch(1);
    }

    GroupBoxNumberMode = group("GroupBoxNumberMode", "Режим генерации номера карты");
    auto* ng = new QVBoxLayout(GroupBoxNumberMode);
    ComboBox3 = named(new QComboBox, "ComboBox3");
    ComboBox3->addItems(items(kNumberModeNames));
    ng->addWidget(ComboBox3);
    ng->addStretch(1);

    GroupBoxInterface = group("GroupBoxInterface", "Формат интерфейса");
    auto* ig = new QGridLayout(GroupBoxInterface);
    RadioButton1 = named(new QRadioButton(u8("Стандартные форматы:")), "RadioButton1");
    RadioButton2 = named(new QRadioButton(u8("Wiegand, длина:")), "RadioButton2");
    ComboBox2 = named(new QComboBox, "ComboBox2");
    for (const StandardFormat& f : kStandardFormats)
        ComboBox2->addItem(u8(f.name));
    // The Wiegand length is bounded by kDs1990BitLength and kMaxBitLength and starts at 24.
    CSpinEdit2 = spin("CSpinEdit2", kDs1990BitLength, kMaxBitLength, 24);
    CheckBox2 = named(new QCheckBox(u8("+ Левая четность,")), "CheckBox2");
    CheckBox4 = named(new QCheckBox(u8("инверт.")), "CheckBox4");
    CheckBox3 = named(new QCheckBox(u8("+ Правая четность,")), "CheckBox3");
    CheckBox5 = named(new QCheckBox(u8("инверт.")), "CheckBox5");
    ig->addWidget(RadioButton1, 0, 0);
    ig->addWidget(ComboBox2, 0, 1);
    ig->addWidget(RadioButton2, 0, 2);
    ig->addWidget(CSpinEdit2, 0, 3);
    auto* parity = new QHBoxLayout;
    // Laid out in the same order as kParityBits, which ReadSettings and WriteSettings use to match
    // each box to its bit.
    for (QCheckBox* box : {CheckBox2, CheckBox4, CheckBox3, CheckBox5})
        parity->addWidget(box);
    parity->addStretch(1);
    ig->addLayout(parity, 1, 0, 1, 4);

    Button9 = button("Button9", "Создать инициализационную карту для нового считывателя");
    Button5 = button("Button5", "Создать инициализационную карту для Системного считывателя");
    Button14 = button("Button14", "Создать карту программирования");
    Button9->setToolTip(u8(kInitialisationButtonsHint));
    Button5->setToolTip(u8(kInitialisationButtonsHint));
    Button14->setToolTip(u8(kProgrammingButtonHint));

    auto* g = new QGridLayout(page);
    g->addWidget(cells, 0, 0);
    g->addWidget(GroupBoxNumberMode, 0, 1);
    g->addWidget(GroupBoxKey, 1, 0, 1, 2);
    g->addWidget(GroupBoxInterface, 2, 0, 1, 2);
    g->addWidget(Button9, 3, 0, 1, 2);
    g->addWidget(Button5, 4, 0, 1, 2);
    g->addWidget(Button14, 5, 0, 1, 2);
    g->setRowStretch(6, 1);
    g->setColumnStretch(0, 1);
    g->setColumnStretch(1, 1);
    return page;
}

QWidget* TMainWindow::buildTestPage()
{
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    Button7 = button("Button7", "Прочесть карту");
    Memo1 = named(new QPlainTextEdit, "Memo1");
    Memo1->setReadOnly(true);
    auto* row = new QHBoxLayout;
    row->addWidget(Button7);
    row->addStretch(1);
    v->addLayout(row);
    v->addWidget(Memo1, 1);
    return page;
}

QWidget* TMainWindow::buildHelpPage(const QString& helpFile)
{
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    RichEdit1 = named(new QTextEdit, "RichEdit1");
    RichEdit1->setReadOnly(true);
    // The placeholder stays unless the file is read; RTF that is read is converted to HTML for
    // display.
    RichEdit1->setPlainText(u8(kHelpMissing));
    // The help file is the installer's to replace: read it bounded, whatever it is.
    if (const auto rtf = platform::readRegularFile(str(helpFile), common::kRtfMaxInput))
        RichEdit1->setHtml(u8(common::rtfToHtml(*rtf).html));
    v->addWidget(RichEdit1);
    return page;
}

// ---- The link and the issuer's view ----

void TMainWindow::ShowLinkStatus(const std::string& text)
{
    statusPanels[0]->setText(u8(text));
    // Lets a window that has just been shown appear; what the user types or clicks waits until
    // the link is done.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Redraws the panel at once instead of waiting for a later pass of the event loop.
    statusPanels[0]->repaint();
}

void TMainWindow::ShowMessage(const std::string& text, MessageIcon icon)
{
    widgets::showMessage(this, u8(text), boxIcon(icon));
}

bool TMainWindow::AskOkCancel(const std::string& text, MessageIcon icon)
{
    // Both questions guard the deletion of a programming card: Enter alone must not do it.
    return widgets::askOkCancel(this, u8(text), boxIcon(icon));
}

void TMainWindow::SetCardStatus(const std::string& text)
{
    statusPanels[1]->setText(u8(text));
}

void TMainWindow::ShowWorkCard(const ShownNumber& number)
{
    // Only the read-only check fields change; the settings are untouched until Button6 copies
    // them.
    CSpinEdit7->setValue(number.facility);
    CSpinEdit8->setValue(number.code);
    Edit2->setText(u8(number.mask));
}

IssuerSettings TMainWindow::ReadSettings()
{
    // Starting from kept_ keeps the fields that have no widget, such as the Plus key set, from the
    // last WriteSettings.
    IssuerSettings s = kept_;
    s.cell = CSpinEdit10->value();
    s.systemKey = str(ComboBox1->currentText());
    s.workingSector = CSpinEdit1->value();
    // Bit 0 is always set; box k adds bit k+1. With boxes 0 and 2 checked, 0x01 | 0x02 | 0x08
    // gives 0x0B.
    s.enabledCells = 0x01;
    for (int k = 0; k < 7; ++k)
        if (CellBoxes[k]->isChecked())
            s.enabledCells |= static_cast<std::uint8_t>(1u << (k + 1));
    s.standardFormat = RadioButton1->isChecked();
    s.standardFormatIndex = ComboBox2->currentIndex();
    s.bitLength = CSpinEdit2->value();
    s.interfaceFlags = 0;
    const QCheckBox* parity[4] = {CheckBox2, CheckBox4, CheckBox3, CheckBox5};
    // Each checked parity box adds its flag from kParityBits; no box checked leaves interfaceFlags
    // at 0.
    for (std::size_t i = 0; i < kParityBits.size(); ++i)
        if (parity[i]->isChecked())
            s.interfaceFlags |= kParityBits[i];
    s.numberMode = ComboBox3->currentIndex();
    s.increment = CheckBox1->isChecked();
    s.facility = CSpinEdit3->value();
    s.code = CSpinEdit4->value();
    s.mask = str(Edit1->text());
    s.counter = CSpinEdit9->value();
    // CheckBox13 exists only in the Plus edition; otherwise classicAllowed keeps kept_'s value.
    if (CheckBox13)
        s.classicAllowed = CheckBox13->isChecked();
    return s;
}

void TMainWindow::fillKeyPresets(const PlusIssuerKeys& keys)
{
    // clear() drops the edit text as well, so the typed key is saved and put back after the
    // presets are reloaded.
    const QString typed = ComboBox1->currentText();
    ComboBox1->clear();
    for (const std::string& preset : PlusKeyPresets(keys))
        ComboBox1->addItem(u8(preset));
    ComboBox1->setEditText(typed);
}

void TMainWindow::WriteSettings(const IssuerSettings& s)
{
    // Compared before kept_ is overwritten; the presets are reloaded only in the Plus edition and
    // only when the test keys differ.
    const bool newTestKeys = s.plusKeys.testKeys != kept_.plusKeys.testKeys;
    kept_ = s;
    if (edition_ == Edition::KevPlus && newTestKeys)
        fillKeyPresets(s.plusKeys);
    // A cell outside 0..kMaxCell is shown as 0.
    CSpinEdit10->setValue(s.cell >= 0 && s.cell <= kMaxCell ? s.cell : 0);
    ComboBox1->setEditText(u8(s.systemKey));
    CSpinEdit1->setValue(s.workingSector);
    // Only bits 1 to 7 are shown; bit 0 has no box and comes back set from ReadSettings.
    for (int k = 0; k < 7; ++k)
        CellBoxes[k]->setChecked(s.enabledCells & (1u << (k + 1)));
    (s.standardFormat ? RadioButton1 : RadioButton2)->setChecked(true);
    ComboBox2->setCurrentIndex(s.standardFormatIndex);
    CSpinEdit2->setValue(s.bitLength);
    QCheckBox* parity[4] = {CheckBox2, CheckBox4, CheckBox3, CheckBox5};
    for (std::size_t i = 0; i < kParityBits.size(); ++i)
        parity[i]->setChecked(s.interfaceFlags & kParityBits[i]);
    ComboBox3->setCurrentIndex(s.numberMode);
    CheckBox1->setChecked(s.increment);
    CSpinEdit3->setValue(s.facility);
    CSpinEdit4->setValue(s.code);
    Edit1->setText(u8(s.mask));
    CSpinEdit9->setValue(s.counter);
    if (CheckBox13)
        CheckBox13->setChecked(s.classicAllowed);
    // Enabling depends on the number mode and format just written, so it is reapplied last.
    ApplyEnabling();
}

void TMainWindow::SetChecksum(const std::string& text)
{
    Label9->setText(u8(text));
}

void TMainWindow::SetListing(const std::string& text)
{
    Memo1->setPlainText(u8(text));
    // The listing takes a while on the reader: show where it stands before it goes on.
    Memo1->repaint();
}

void TMainWindow::AddListingLine(const std::string& line)
{
    Memo1->appendPlainText(u8(line));
}

void TMainWindow::AddLogLine(const std::string& line)
{
    // Memo2 exists only in the Plus edition; the Classic edition drops log lines.
    if (!Memo2)
        return;
    Memo2->appendPlainText(u8(line));
    if (logFollows_)
        ScrollLogToEnd();
}

void TMainWindow::ScrollLogToEnd()
{
    QScrollBar* bar = Memo2->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// ---- Enabling ----

void TMainWindow::ApplyEnabling()
{
    // ControlEnabled gets only the number mode, the format choice and locked_, read fresh from the
    // widgets; the other fields stay at their defaults.
    IssuerSettings s;
    s.numberMode = ComboBox3->currentIndex();
    s.standardFormat = RadioButton1->isChecked();
    // A mode without number fields clears Increment before the enabling below is worked out.
    if (!RulesForNumberMode(s.numberMode).numberFields)
        CheckBox1->setChecked(false);
    const auto set = [&](IssuerControl control, std::initializer_list<QWidget*> widgets) {
        const bool enabled = ControlEnabled(control, s, locked_);
        for (QWidget* w : widgets)
            w->setEnabled(enabled);
    };
    set(IssuerControl::WorkCardButton, {Button15});
    set(IssuerControl::Facility, {CSpinEdit3});
    set(IssuerControl::Code, {CSpinEdit4});
    set(IssuerControl::Mask, {Edit1});
    set(IssuerControl::Increment, {CheckBox1});
    set(IssuerControl::StandardFormatList, {ComboBox2});
    set(IssuerControl::CustomBitLength, {CSpinEdit2});
    set(IssuerControl::ParityBoxes, {CheckBox2, CheckBox4, CheckBox3, CheckBox5});
    set(IssuerControl::SettingsTab, {TabSheet2});
    set(IssuerControl::InterfaceFormatGroup, {GroupBoxInterface});
    set(IssuerControl::NumberModeGroup, {GroupBoxNumberMode});
    set(IssuerControl::KeySectorGroup, {GroupBoxKey});
    set(IssuerControl::InitialisationButtons, {Button9, Button5});
    set(IssuerControl::ProgrammingCardButton, {Button14});
    set(IssuerControl::LoadSettingsButton, {Button1});
    set(IssuerControl::CopyShownNumberButton, {Button6});
    set(IssuerControl::LockButton, {Button4});
    // The settings tab is hidden as well as disabled, under the same rule as its enabling.
    PageControl1->setTabVisible(PageControl1->indexOf(TabSheet2),
                                ControlEnabled(IssuerControl::SettingsTab, s, locked_));
}

void TMainWindow::ComboBox3Change()
{
    ApplyEnabling();
}

void TMainWindow::RadioButton1Click()
{
    ApplyEnabling();
}

void TMainWindow::RadioButton2Click()
{
    ApplyEnabling();
}

void TMainWindow::Button4Click()
{
    locked_ = true;
    ApplyEnabling();
}

bool TMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses in the key box's line edit are filtered; returning true swallows the event.
    if (watched == ComboBox1->lineEdit() && event->type() == QEvent::KeyPress)
        return ComboBox1KeyPress(static_cast<QKeyEvent*>(event));
    return QMainWindow::eventFilter(watched, event);
}

bool TMainWindow::ComboBox1KeyPress(QKeyEvent* event)
{
    // Only typed characters are filtered: moving, deleting and the editing shortcuts stay the
    // box's, as do backspace and the other control characters.
    const QString text = event->text();
    if (text.size() != 1 || !text[0].isPrint() || (event->modifiers() & Qt::ControlModifier))
        return false;
    const char16_t typed = text[0].unicode();
    // Characters outside ASCII are dropped. When KeyBoxCharacter returns a different character,
    // that one is inserted in place of the typed one and the original press is swallowed.
    const char kept = typed < 0x80 ? KeyBoxCharacter(static_cast<char>(typed)) : '\0';
    if (kept == '\0')
        return true;  // dropped
    if (kept == static_cast<char>(typed))
        return false;
    ComboBox1->lineEdit()->insert(QString(QLatin1Char(kept)));
    return true;
}

// ---- Card operations ----

void TMainWindow::Button8Click()
{
    // plus_ is not checked: this handler is connected only in the Plus edition, where plus_ is
    // engaged.
    plus_->Personalise(PlusLevel::Level3);
}

void TMainWindow::Button12Click()
{
    plus_->Personalise(PlusLevel::Level1);
}

void TMainWindow::Button15Click()
{
    withIssuer([](auto& issuer) { issuer.MakeWorkCard(); });
}

void TMainWindow::Button2Click()
{
    withIssuer([](auto& issuer) { issuer.IdentifyCard(); });
}

void TMainWindow::Button6Click()
{
    // The shown number is merged into the current settings through WithShownNumber and written
    // back, which also reapplies enabling.
    const ShownNumber shown{CSpinEdit7->value(), CSpinEdit8->value(), str(Edit2->text())};
    WriteSettings(WithShownNumber(ReadSettings(), shown));
}

void TMainWindow::Button3Click()
{
    withIssuer([](auto& issuer) { issuer.DeleteCard(); });
}

void TMainWindow::Button1Click()
{
    withIssuer([](auto& issuer) { issuer.LoadSettings(); });
}

void TMainWindow::Button9Click()
{
    withIssuer([](auto& issuer) { issuer.MakeInitialisationCard(InitialisationCard::NewReaders); });
}

void TMainWindow::Button5Click()
{
    withIssuer([](auto& issuer) { issuer.MakeInitialisationCard(InitialisationCard::SystemReaders); });
}

void TMainWindow::Button14Click()
{
    withIssuer([](auto& issuer) { issuer.MakeProgrammingCard(); });
}

void TMainWindow::Button7Click()
{
    withIssuer([](auto& issuer) { issuer.ListCard(); });
}

void TMainWindow::PageControl1Change()
{
    // The log's scroll range is not kept up while the page is hidden, so on return it is moved to
    // the end when following; every tab change then refreshes the issuer's settings.
    if (TabSheet5 && PageControl1->currentWidget() == TabSheet5 && logFollows_)
        ScrollLogToEnd();
    withIssuer([](auto& issuer) { issuer.RefreshSettings(); });
}

}  // namespace zelk::issuer::ui

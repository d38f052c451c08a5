// "ISO14443A" tab: level 3 and the "Mifare" sub-tab.
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QTabWidget>
#include <QVBoxLayout>

#include "zelk/terminal/hex_text.h"
#include "main_window.h"
#include "mf_std_rd.h"
#include "zelk/terminal/mifare_blocks.h"
#include "prompter.h"

namespace zelk::terminal::ui {

namespace {

QStringList accessItems(const std::array<const char*, 8>& items, bool withError)
{
    QStringList l;
    for (const char* i : items)
        l << QString::fromLatin1(i);
    if (withError)
        l << QStringLiteral("Error");
    return l;
}

}  // namespace

QWidget* TMainWindow::buildIso14443Tab()
{
    auto* page = named(new QWidget, "TabISO14443A");
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(2, 2, 2, 2);

    auto* level3 = named(new QGroupBox(QStringLiteral("Level 3")), "GroupLevel3");
    auto* lg = new QGridLayout(level3);
    lg->setContentsMargins(6, 2, 6, 2);
    const std::pair<const char*, const char*> buttons[] = {
        {"Trm_FSelect", "Full Select"}, {"Trm_Halt", "Halt"}, {"Trm_WakeUp", "Wake Up"}, {"Trm_ReSel", "ReSelect"}};
    void (TMainWindow::*handlers[])() = {&TMainWindow::Trm_FSelectClick, &TMainWindow::Trm_HaltClick,
                                      &TMainWindow::Trm_WakeUpClick, &TMainWindow::Trm_ReSelClick};
    for (int i = 0; i < 4; ++i) {
        auto* b = button(buttons[i].first, buttons[i].second);
        connect(b, &QPushButton::clicked, this, handlers[i]);
        lg->addWidget(b, i / 2, i % 2);
    }
    Card_ATQ = field("Card_ATQ", true);
    Card_SAK = field("Card_SAK", true);
    Card_UIN = field("Card_UIN", true);
    Card_UIN->setText(u8("Press \"Full Select\" to access card"));
    lg->addWidget(new QLabel(QStringLiteral("ATQ")), 0, 2);
    lg->addWidget(Card_ATQ, 0, 3);
    lg->addWidget(new QLabel(QStringLiteral("SAK")), 0, 4);
    lg->addWidget(Card_SAK, 0, 5);
    lg->addWidget(new QLabel(QStringLiteral("UID")), 1, 2);
    lg->addWidget(Card_UIN, 1, 3, 1, 3);
    auto* memo = helpMemo("MemoLevel3", {"ATQ индицируется старшим байтом вперед. UID ",
                                         "индицируется с UID0 последним. Однако Филипс ",
                                         "практикует обратный порядок."});
    memo->setFixedSize(260, 52);
    lg->addWidget(memo, 0, 6, 2, 1);
    lg->setColumnStretch(3, 1);
    lg->setColumnStretch(6, 1);
    v->addWidget(level3);

    auto* sub = named(new QTabWidget, "PageControlISO14443A");
    sub->addTab(buildMifarePage(), QStringLiteral("Mifare"));
    // CSpinEdit6..8 belong to the "Level 4" page; they share the block labels' refresh.
    auto* level4 = named(new QWidget, "TabLevel4");
    CSpinEdit6 = spin("CSpinEdit6", 0, 255, 0, level4);
    CSpinEdit7 = spin("CSpinEdit7", 0, 255, 0, level4);
    CSpinEdit8 = spin("CSpinEdit8", 0, 255, 0, level4);
    for (QSpinBox* s : {CSpinEdit6, CSpinEdit7, CSpinEdit8})
        s->hide();
    sub->addTab(level4, QStringLiteral("Level 4"));
    sub->addTab(named(new QWidget, "TabDesFire"), QStringLiteral("DesFire"));
    sub->addTab(named(new QWidget, "TabSmartMX"), QStringLiteral("SmartMX"));
    sub->addTab(named(new QWidget, "TabISO7816"), QStringLiteral("ISO7816"));
    sub->addTab(named(new QWidget, "TabTimings"), QStringLiteral("Timings"));
    v->addWidget(sub, 1);

    for (QSpinBox* s : {Trm_SectrN, Trm_BlockNOffs, CSpinEdit9, CSpinEdit6, CSpinEdit7, CSpinEdit8})
        connect(s, &QSpinBox::valueChanged, this, &TMainWindow::Trm_SectrNChange);
    Trm_SectrNChange();
    return page;
}

QWidget* TMainWindow::buildMifarePage()
{
    auto* page = named(new QWidget, "TabMifare");
    auto* h = new QHBoxLayout(page);
    h->setContentsMargins(2, 2, 2, 2);

    auto* auth = named(new QGroupBox(QStringLiteral("Authorise")), "GroupAuthorise");
    auto* ag = new QGridLayout(auth);
    ag->setVerticalSpacing(3);
    Trm_SectrN = spin("Trm_SectrN", 0, 255, 1);
    auto* retSector = button("Trm_ReturnSector", "Ret Sector");
    ag->addWidget(new QLabel(QStringLiteral("Sector")), 0, 0);
    ag->addWidget(Trm_SectrN, 0, 1);
    ag->addWidget(retSector, 0, 2);
    Trm_KeyA = list("Trm_KeyA", {QStringLiteral("FF FF FF FF FF FF"), QStringLiteral("F5 C9 F5 F1 C9 C3"),
                                 QStringLiteral("12 34 56 78 9A BC")});
    Trm_KeyB = list("Trm_KeyB", {QStringLiteral("FF FF FF FF FF FF"), QStringLiteral("B0 B1 B2 B3 B4 B5"),
                                 QStringLiteral("12 34 56 78 9A BC")});
    for (QComboBox* k : {Trm_KeyA, Trm_KeyB})
        k->setEditable(true);
    auto* authA = button("Trm_AuthA", "Authorise Key A");
    auto* authB = button("Trm_AuthB", "Authorise Key B");
    auto* keys = new QGridLayout;
    keys->addWidget(Trm_KeyA, 0, 0);
    keys->addWidget(authA, 0, 1);
    keys->addWidget(Trm_KeyB, 1, 0);
    keys->addWidget(authB, 1, 1);
    keys->setColumnStretch(0, 1);
    ag->addLayout(keys, 1, 0, 2, 3);
    auto* memo = helpMemo("MemoAuthorise", {"В оригинальном Филипсе ", "транспортный ключ А - ",
                                            "FF.FF.FF.FF.FF.FF. В продукции ", "Ангстрем транспортный ключ А ",
                                            "- F5.C9.F5.F1.C9.C3."});
    memo->setMinimumHeight(40);
    ag->addWidget(memo, 3, 0, 1, 3);
    ag->setRowStretch(3, 1);
    auto* fromEep = button("Button12", "Authorise from EEP");
    Trm_SEEPROM_Addr = spin("Trm_SEEPROM_Addr", 0, 31, 0);
    auto* keyToEep = button("Trm_KeyAddrWrite", "Key A to EEP");
    ag->addWidget(fromEep, 4, 0, 1, 3);
    ag->addWidget(Trm_SEEPROM_Addr, 5, 0);
    ag->addWidget(keyToEep, 5, 1, 1, 2);
    auto* readAll = button("Button10", "Read all card");
    ag->addWidget(readAll, 6, 0, 1, 3);
    auth->setFixedWidth(270);
    h->addWidget(auth);

    auto* rw = named(new QGroupBox(QStringLiteral("RW")), "GroupRW");
    auto* rg = new QGridLayout(rw);
    rg->setVerticalSpacing(3);
    auto row = [rg](int r, std::initializer_list<QWidget*> widgets, bool stretchLast = false) {
        auto* line = new QHBoxLayout;
        for (QWidget* w : widgets)
            line->addWidget(w);
        if (stretchLast)
            line->addStretch(1);
        rg->addLayout(line, r, 0);
    };
    auto label = [](const char* text) { return new QLabel(QString::fromLatin1(text)); };
    Trm_BlockNOffs = spin("Trm_BlockNOffs", 0, 255, 0);
    Trm_BlockAddr = named(new QLabel(QStringLiteral("Block Addr=4")), "Trm_BlockAddr");
    Trm_SectorAddr = named(new QLabel(QStringLiteral("Sector Addr=1")), "Trm_SectorAddr");
    Trm_BlockAddr->setMinimumWidth(Trm_BlockAddr->fontMetrics().horizontalAdvance(QStringLiteral("Block Addr=000")) + 6);
    Trm_SectorAddr->setMinimumWidth(Trm_SectorAddr->fontMetrics().horizontalAdvance(QStringLiteral("Sector Addr=000")) + 6);
    auto* read = button("Trm_Read", "Read");
    auto* write = button("Trm_Write", "Write");
    auto* write4 = button("Trm_Write4", "Write 4 bytes");
    for (QPushButton* b : {read, write})
        b->setFixedWidth(48);
    row(0, {label("Block Offset"), Trm_BlockNOffs, Trm_BlockAddr, Trm_SectorAddr, new QWidget, read, write, write4});
    Trm_BContent = field("Trm_BContent");
    Trm_BContent->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    rg->addWidget(Trm_BContent, 1, 0);

    // Decoder read-outs.
    Trm_Value_Show = field("Trm_Value_Show", true);
    Trm_Addr_Show = field("Trm_Addr_Show", true);
    Trm_Block0Access_Show = list("Trm_Block0Access_Show", accessItems(kDataAccessItems, true));
    Trm_Block1Access_Show = list("Trm_Block1Access_Show", accessItems(kDataAccessItems, true));
    Trm_Block2Access_Show = list("Trm_Block2Access_Show", accessItems(kDataAccessItems, true));
    Trm_TrailerAccess_Show = list("Trm_TrailerAccess_Show", accessItems(kTrailerAccessItems, true));
    row(2, {label("Value"), Trm_Value_Show, label("Addr"), Trm_Addr_Show}, true);
    row(3, {Trm_Block0Access_Show, Trm_Block1Access_Show, Trm_Block2Access_Show, Trm_TrailerAccess_Show});
    for (QWidget* w : {static_cast<QWidget*>(Trm_Value_Show), static_cast<QWidget*>(Trm_Addr_Show),
                       static_cast<QWidget*>(Trm_Block0Access_Show), static_cast<QWidget*>(Trm_Block1Access_Show),
                       static_cast<QWidget*>(Trm_Block2Access_Show), static_cast<QWidget*>(Trm_TrailerAccess_Show)})
        w->setEnabled(false);

    // Creation.
    Trm_Value_Create = field("Trm_Value_Create");
    Trm_Value_Create->setText(QStringLiteral("0"));
    Trm_Addr_Create = field("Trm_Addr_Create");
    Trm_Addr_Create->setText(QStringLiteral("0"));
    auto* valueCreate = button("Trm_ValueCreate", "Create Value");
    Trm_Block0Access_Create = list("Trm_Block0Access_Create", accessItems(kDataAccessItems, false));
    Trm_Block1Access_Create = list("Trm_Block1Access_Create", accessItems(kDataAccessItems, false));
    Trm_Block2Access_Create = list("Trm_Block2Access_Create", accessItems(kDataAccessItems, false));
    Trm_TrailerAccess_Create = list("Trm_TrailerAccess_Create", accessItems(kTrailerAccessItems, false));
    Trm_TrailerAccess_Create->setCurrentIndex(1);
    auto* accessCreate = button("Trm_AccessCreate", "Create Trailer");
    for (QLineEdit* e : {Trm_Value_Show, Trm_Addr_Show, Trm_Value_Create, Trm_Addr_Create})
        e->setFixedWidth(90);
    row(4, {label("Value"), Trm_Value_Create, label("Addr"), Trm_Addr_Create, valueCreate, new QWidget, accessCreate});
    row(5, {Trm_Block0Access_Create, Trm_Block1Access_Create, Trm_Block2Access_Create, Trm_TrailerAccess_Create});

    // Value operations.
    Trm_Value_IncDec = field("Trm_Value_IncDec");
    Trm_Value_IncDec->setText(QStringLiteral("1"));
    Trm_Value_IncDec->setFixedWidth(90);
    auto* inc = button("Trm_Inc", "Add");
    auto* dec = button("Trm_Dec", "Sub");
    auto* transfer = button("Trm_Transfer", "Transfer");
    auto* restore = button("Trm_Restore", "Restore");
    row(6, {label("Value"), Trm_Value_IncDec, inc, dec, transfer, restore}, true);
    auto* rwMemo = helpMemo("MemoRW", {"1) Адрес блока считается как \"Block\" + \"Block ", "Offset\"",
                                       "2) \"Write 4 bytes\" - только для Mifare Lite/UltraLite. В ",
                                       "считывателях с \"Device revision\" 00.00.11.0A и ниже ",
                                       "имелась ошибка - эта команда не работала. ", "Пользуйтесь обычным Write.",
                                       "3) В конфигурации трейлера первая скобка - ключ ",
                                       "(А/В) на запись ключа А, вторая скобка - ключ (А/В) ",
                                       "на запись прав доступа, третья - доступность на ",
                                       "чтение и ключ (А/В) на запись ключа В."});
    rg->addWidget(rwMemo, 7, 0);
    rg->setRowStretch(7, 1);
    h->addWidget(rw, 1);

    connect(retSector, &QPushButton::clicked, this, &TMainWindow::Trm_ReturnSectorClick);
    connect(authA, &QPushButton::clicked, this, &TMainWindow::Trm_AuthAClick);
    connect(authB, &QPushButton::clicked, this, &TMainWindow::Trm_AuthBClick);
    connect(fromEep, &QPushButton::clicked, this, &TMainWindow::Button12Click);
    connect(keyToEep, &QPushButton::clicked, this, &TMainWindow::Trm_KeyAddrWriteClick);
    connect(readAll, &QPushButton::clicked, this, &TMainWindow::Button10Click);
    connect(read, &QPushButton::clicked, this, &TMainWindow::Trm_ReadClick);
    connect(write, &QPushButton::clicked, this, &TMainWindow::Trm_WriteClick);
    connect(write4, &QPushButton::clicked, this, &TMainWindow::Trm_Write4Click);
    connect(valueCreate, &QPushButton::clicked, this, &TMainWindow::Trm_ValueCreateClick);
    connect(accessCreate, &QPushButton::clicked, this, &TMainWindow::Trm_AccessCreateClick);
    connect(inc, &QPushButton::clicked, this, &TMainWindow::Trm_IncClick);
    connect(dec, &QPushButton::clicked, this, &TMainWindow::Trm_DecClick);
    connect(transfer, &QPushButton::clicked, this, &TMainWindow::Trm_TransferClick);
    connect(restore, &QPushButton::clicked, this, &TMainWindow::Trm_RestoreClick);
    connect(Trm_BContent, &QLineEdit::textChanged, this, &TMainWindow::Trm_BContentChange);
    Trm_BContent->setText(u8("Press \"Authorise Key A\" then \"Read\" to read sector 1 block 0."));
    return page;
}

int TMainWindow::currentBlockAddress() const
{
    return blockAddress(Trm_SectrN->value(), Trm_BlockNOffs->value());
}

void TMainWindow::Trm_SectrNChange()
{
    if (!Trm_BlockAddr)
        return;
    const int a = currentBlockAddress();
    Trm_BlockAddr->setText(QStringLiteral("Block Addr=%1").arg(a));
    Trm_SectorAddr->setText(QStringLiteral("Sector Addr=%1").arg(Trm_SectrN->value() % 256));
    QPalette p = Trm_BlockAddr->palette();
    p.setColor(QPalette::WindowText, isSectorTrailer(a) ? QColor(Qt::red) : palette().color(QPalette::WindowText));
    Trm_BlockAddr->setPalette(p);
}

void TMainWindow::cardParametersWarning()
{
    prompter().warning(this, QStringLiteral("Retype card parameters!"));
}

bool TMainWindow::keyBytes(QComboBox* f, std::uint8_t* out)
{
    if (ParseHexBytes(f->currentText().toStdString(), out, 6) == ParseResult::Ok)
        return true;
    cardParametersWarning();
    return false;
}

void TMainWindow::Trm_FSelectClick()
{
    exchange_.TxData[0] = 0x00;
    ExecCommand(0x45);
}

void TMainWindow::Trm_WakeUpClick()
{
    exchange_.TxData[0] = 0x80;
    ExecCommand(0x45);
}

void TMainWindow::Trm_HaltClick()
{
    ExecCommand(0x43);
}

void TMainWindow::Trm_ReSelClick()
{
    ExecCommand(0x46);
}

void TMainWindow::Trm_ReturnSectorClick()
{
    ExecCommand(0x5A);
}

void TMainWindow::Trm_AuthAClick()
{
    auto& tx = exchange_.TxData;
    if (!keyBytes(Trm_KeyA, tx.data() + 2))
        return;
    tx[0] = 0x02;
    tx[1] = static_cast<std::uint8_t>(currentBlockAddress());
    ExecCommand(0x50);
}

void TMainWindow::Trm_AuthBClick()
{
    auto& tx = exchange_.TxData;
    if (!keyBytes(Trm_KeyB, tx.data() + 2))
        return;
    tx[0] = 0x03;
    tx[1] = static_cast<std::uint8_t>(currentBlockAddress());
    ExecCommand(0x50);
}

void TMainWindow::Button12Click()
{
    auto& tx = exchange_.TxData;
    const std::uint32_t mask = 1u << Trm_SEEPROM_Addr->value();
    tx[0] = 0x00;
    tx[1] = static_cast<std::uint8_t>(currentBlockAddress());
    for (int i = 0; i < 4; ++i)
        tx[static_cast<std::size_t>(2 + i)] = static_cast<std::uint8_t>(mask >> (8 * i));
    tx[6] = tx[7] = 0x00;
    ExecCommand(0x50);
}

void TMainWindow::Trm_KeyAddrWriteClick()
{
    auto& tx = exchange_.TxData;
    if (!keyBytes(Trm_KeyA, tx.data() + 1))
        return;
    tx[0] = static_cast<std::uint8_t>(Trm_SEEPROM_Addr->value());
    ExecCommand(0x5F);
}

void TMainWindow::Trm_ReadClick()
{
    addressOnlyCommand(0x51);
    Button35Click();
}

void TMainWindow::Trm_WriteClick()
{
    const int a = currentBlockAddress();
    if (writeNeedsConfirmation(a) && !prompter().confirm(this, QStringLiteral("Its CONFIG! Are you SURE??")))
        return;
    auto& tx = exchange_.TxData;
    if (ParseHexBytes(Trm_BContent->text().toStdString(), tx.data() + 1, 16) != ParseResult::Ok) {
        cardParametersWarning();
        return;
    }
    tx[0] = static_cast<std::uint8_t>(a);
    ExecCommand(0x52);
    Button35Click();
}

void TMainWindow::Trm_Write4Click()
{
    auto& tx = exchange_.TxData;
    if (ParseHexBytes(Trm_BContent->text().toStdString(), tx.data() + 1, 4) != ParseResult::Ok) {
        cardParametersWarning();
        return;
    }
    tx[0] = static_cast<std::uint8_t>(Trm_BlockNOffs->value());
    ExecCommand(0x53);
}

void TMainWindow::valueCommand(std::uint8_t command)
{
    const auto value = ParseDecimal(Trm_Value_IncDec->text().toStdString());
    if (!value) {
        cardParametersWarning();
        return;
    }
    auto& tx = exchange_.TxData;
    tx[0] = static_cast<std::uint8_t>(currentBlockAddress());
    for (int i = 0; i < 4; ++i)
        tx[static_cast<std::size_t>(1 + i)] = static_cast<std::uint8_t>(*value >> (8 * i));
    ExecCommand(command);
}

void TMainWindow::addressOnlyCommand(std::uint8_t command)
{
    exchange_.TxData[0] = static_cast<std::uint8_t>(currentBlockAddress());
    ExecCommand(command);
}

void TMainWindow::Trm_IncClick()
{
    valueCommand(0x54);
}

void TMainWindow::Trm_DecClick()
{
    valueCommand(0x55);
}

void TMainWindow::Trm_TransferClick()
{
    addressOnlyCommand(0x56);
}

void TMainWindow::Trm_RestoreClick()
{
    addressOnlyCommand(0x57);
}

void TMainWindow::Trm_ValueCreateClick()
{
    const auto address = ParseDecimal(Trm_Addr_Create->text().toStdString());
    const auto value = ParseDecimal(Trm_Value_Create->text().toStdString());
    if (!address || !value) {
        cardParametersWarning();
        return;
    }
    const Block b = makeValueBlock(*value, static_cast<std::uint8_t>(*address));
    Trm_BContent->setText(QString::fromStdString(StrToHex(b.data(), b.size())));
}

void TMainWindow::Trm_AccessCreateClick()
{
    std::uint8_t keyA[6], keyB[6];
    if (!keyBytes(Trm_KeyA, keyA) || !keyBytes(Trm_KeyB, keyB))
        return;
    const AccessConditions c = {Trm_Block0Access_Create->currentIndex(), Trm_Block1Access_Create->currentIndex(),
                                Trm_Block2Access_Create->currentIndex(), Trm_TrailerAccess_Create->currentIndex()};
    const Block b = makeSectorTrailer(keyA, c, keyB);
    Trm_BContent->setText(QString::fromStdString(StrToHex(b.data(), b.size())));
}

void TMainWindow::Trm_BContentChange()
{
    const BlockDecode d = decodeBlockText(Trm_BContent->text().toStdString());
    Trm_Value_Show->setText(QString::fromStdString(d.value));
    Trm_Addr_Show->setText(QString::fromStdString(d.address));
    QComboBox* shows[4] = {Trm_Block0Access_Show, Trm_Block1Access_Show, Trm_Block2Access_Show, Trm_TrailerAccess_Show};
    for (std::size_t i = 0; i < 4; ++i)
        shows[i]->setCurrentIndex(d.access[i] == "Error" ? 8 : std::stoi(d.access[i]));
}

void TMainWindow::Button10Click()
{
    if (dumpWindow_)
        dumpWindow_->exec();
}

}  // namespace zelk::terminal::ui

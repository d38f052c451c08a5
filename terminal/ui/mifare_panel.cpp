/*
 * Builds the "Mifare" page and routes its buttons to MifareModel. The left group holds sector and
 * key authentication, the key-memory address and the button that opens the card dump window. The
 * right group holds the block address, the block text field, the decoder read-outs, the value and
 * trailer builders, and the value operations. Trm_BContent is the state they share: answers and
 * both "Create" buttons write it, Read and Write use it, and every change of its text refreshes
 * the read-outs. Model calls that return an optional code go through sent(), which warns when an
 * input did not parse.
 */
#include "terminal/ui/mifare_panel.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>

#include "terminal/ui/mf_std_rd.h"
#include "zelk/widgets/prompter.h"

namespace zelk::terminal::ui {

namespace {

// Converts the eight Latin-1 access texts into list items. With withError, a ninth "Error" entry
// is added, so only the read-out lists have that extra index. The creation lists keep exactly
// eight entries, and their indexes go unchanged into AccessConditions.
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

TMifarePanel::TMifarePanel(CommandExchange& exchange, QWidget* parent)
    : TPanel(exchange, "TabMifare", parent), model_(exchange)
{
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(2, 2, 2, 2);

    auto* auth = named(new QGroupBox(QStringLiteral("Authorise")), "GroupAuthorise");
    auto* ag = new QGridLayout(auth);
    ag->setVerticalSpacing(3);
    // The sector spin runs from 0 to 255 and starts at 1. The model, not this page, maps it and
    // the block offset to the shown addresses.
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
    auto* memo = helpMemo("MemoAuthorise",
                          {"В оригинальном Филипсе ", "транспортный ключ А - ", "FF.FF.FF.FF.FF.FF. В продукции ",
                           "Ангстрем транспортный ключ А ", "- F5.C9.F5.F1.C9.C3."});
    memo->setMinimumHeight(40);
    ag->addWidget(memo, 3, 0, 1, 3);
    ag->setRowStretch(3, 1);
    auto* fromEep = button("Button12", "Authorise from EEP");
    // The key-memory address runs from 0 to 31. It is used both by "Authorise from EEP" and by
    // "Key A to EEP".
    Trm_SEEPROM_Addr = spin("Trm_SEEPROM_Addr", 0, 31, 0);
    auto* keyToEep = button("Trm_KeyAddrWrite", "Key A to EEP");
    ag->addWidget(fromEep, 4, 0, 1, 3);
    ag->addWidget(Trm_SEEPROM_Addr, 5, 0);
    ag->addWidget(keyToEep, 5, 1, 1, 2);
    auto* readAll = button("Button10", "Read all card");
    ag->addWidget(readAll, 6, 0, 1, 3);
    // The Authorise group has a fixed width of 270, and the RW group is added with stretch 1, so
    // all extra width goes to the RW side.
    auth->setFixedWidth(270);
    h->addWidget(auth);

    auto* rw = named(new QGroupBox(QStringLiteral("RW")), "GroupRW");
    auto* rg = new QGridLayout(rw);
    rg->setVerticalSpacing(3);
    // Each call fills grid row r of the RW group with one horizontal line of widgets, all in
    // column 0. With stretchLast, a stretch at the end keeps the widgets packed to the left.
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
    // These starting texts last only until Trm_SectrNChange runs at the end of the constructor.
    Trm_BlockAddr = named(new QLabel(QStringLiteral("Block Addr=4")), "Trm_BlockAddr");
    Trm_SectorAddr = named(new QLabel(QStringLiteral("Sector Addr=1")), "Trm_SectorAddr");
    // Each label is reserved room for a three-digit number plus 6 pixels, so the row does not
    // shift as the address changes.
    Trm_BlockAddr->setMinimumWidth(Trm_BlockAddr->fontMetrics().horizontalAdvance(QStringLiteral("Block Addr=000")) +
                                   6);
    Trm_SectorAddr->setMinimumWidth(Trm_SectorAddr->fontMetrics().horizontalAdvance(QStringLiteral("Sector Addr=000")) +
                                    6);
    auto* read = button("Trm_Read", "Read");
    auto* write = button("Trm_Write", "Write");
    auto* write4 = button("Trm_Write4", "Write 4 bytes");
    for (QPushButton* b : {read, write})
        b->setFixedWidth(48);
    // The empty QWidget is a spacer between the address labels and the Read, Write and "Write 4
    // bytes" buttons.
    row(0, {label("Block Offset"), Trm_BlockNOffs, Trm_BlockAddr, Trm_SectorAddr, new QWidget, read, write, write4});
    Trm_BContent = field("Trm_BContent");
    Trm_BContent->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    rg->addWidget(Trm_BContent, 1, 0);

    // Decoder read-outs.
    Trm_Value_Show = field("Trm_Value_Show", true);
    Trm_Addr_Show = field("Trm_Addr_Show", true);
    // The read-out lists carry the "Error" entry, so the decoder can pick that entry as well as
    // the eight normal ones.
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
    // The trailer builder starts on its second entry, not its first.
    Trm_TrailerAccess_Create->setCurrentIndex(1);
    auto* accessCreate = button("Trm_AccessCreate", "Create Trailer");
    for (QLineEdit* e : {Trm_Value_Show, Trm_Addr_Show, Trm_Value_Create, Trm_Addr_Create})
        e->setFixedWidth(90);
    row(4, {label("Value"), Trm_Value_Create, label("Addr"), Trm_Addr_Create, valueCreate, new QWidget, accessCreate});
    row(5, {Trm_Block0Access_Create, Trm_Block1Access_Create, Trm_Block2Access_Create, Trm_TrailerAccess_Create});

    // Value operations.
    Trm_Value_IncDec = field("Trm_Value_IncDec");
    // Add and Sub start with an amount of 1. The model parses this text when the button is
    // pressed.
    Trm_Value_IncDec->setText(QStringLiteral("1"));
    Trm_Value_IncDec->setFixedWidth(90);
    auto* inc = button("Trm_Inc", "Add");
    auto* dec = button("Trm_Dec", "Sub");
    auto* transfer = button("Trm_Transfer", "Transfer");
    auto* restore = button("Trm_Restore", "Restore");
    row(6, {label("Value"), Trm_Value_IncDec, inc, dec, transfer, restore}, true);
    auto* rwMemo = helpMemo(
        "MemoRW",
        {"1) Адрес блока считается как \"Block\" + \"Block ", "Offset\"",
         "2) \"Write 4 bytes\" - только для Mifare Lite/UltraLite. В ",
         "считывателях с \"Device revision\" 00.00.11.0A и ниже ", "имелась ошибка - эта команда не работала. ",
         "Пользуйтесь обычным Write.", "3) В конфигурации трейлера первая скобка - ключ ",
         "(А/В) на запись ключа А, вторая скобка - ключ (А/В) ", "на запись прав доступа, третья - доступность на ",
         "чтение и ключ (А/В) на запись ключа В."});
    // Row 7, the help memo, takes all spare height, so the rows above keep their natural size.
    rg->addWidget(rwMemo, 7, 0);
    rg->setRowStretch(7, 1);
    h->addWidget(rw, 1);

    connect(retSector, &QPushButton::clicked, this, &TMifarePanel::Trm_ReturnSectorClick);
    connect(authA, &QPushButton::clicked, this, &TMifarePanel::Trm_AuthAClick);
    connect(authB, &QPushButton::clicked, this, &TMifarePanel::Trm_AuthBClick);
    connect(fromEep, &QPushButton::clicked, this, &TMifarePanel::Button12Click);
    connect(keyToEep, &QPushButton::clicked, this, &TMifarePanel::Trm_KeyAddrWriteClick);
    connect(readAll, &QPushButton::clicked, this, &TMifarePanel::Button10Click);
    connect(read, &QPushButton::clicked, this, &TMifarePanel::Trm_ReadClick);
    connect(write, &QPushButton::clicked, this, &TMifarePanel::Trm_WriteClick);
    connect(write4, &QPushButton::clicked, this, &TMifarePanel::Trm_Write4Click);
    connect(valueCreate, &QPushButton::clicked, this, &TMifarePanel::Trm_ValueCreateClick);
    connect(accessCreate, &QPushButton::clicked, this, &TMifarePanel::Trm_AccessCreateClick);
    connect(inc, &QPushButton::clicked, this, &TMifarePanel::Trm_IncClick);
    connect(dec, &QPushButton::clicked, this, &TMifarePanel::Trm_DecClick);
    connect(transfer, &QPushButton::clicked, this, &TMifarePanel::Trm_TransferClick);
    connect(restore, &QPushButton::clicked, this, &TMifarePanel::Trm_RestoreClick);
    // textChanged also fires when the text is set from code. So showAnswer, both "Create" buttons
    // and the prompt on the next line all refresh the decoder read-outs.
    connect(Trm_BContent, &QLineEdit::textChanged, this, &TMifarePanel::Trm_BContentChange);
    // This prompt is set after the connection is made, so the decoder runs once on it as well.
    Trm_BContent->setText(u8("Press \"Authorise Key A\" then \"Read\" to read sector 1 block 0."));

    // The window also refreshes the labels on changes of the device address and of the
    // "Level 4" spin edits.
    for (QSpinBox* s : {Trm_SectrN, Trm_BlockNOffs})
        connect(s, &QSpinBox::valueChanged, this, &TMifarePanel::Trm_SectrNChange);
    // This first call pushes the starting spin values into the model and fills both labels before
    // any spin change occurs.
    Trm_SectrNChange();
}

// Runs for every answer the shared exchange reports, whichever page sent the command, so it reacts
// only to block-content answers. The answer code is ignored.
void TMifarePanel::showAnswer(std::uint8_t, const AnswerDisplay& d)
{
    if (d.kind == AnswerDisplay::BlockContent)
        Trm_BContent->setText(u8(d.block));
}

// Returns whether a command code was produced. Trm_WriteClick relies on this to emit
// fwtTxReadWanted only after a write was actually sent.
bool TMifarePanel::sent(const std::optional<std::uint8_t>& code)
{
    if (!code)
        showMessage(this, QStringLiteral("Retype card parameters!"), BoxIcon::Warning);
    return code.has_value();
}

// Called with no argument from both spins. The label text comes from the model's position, not
// from the spin values directly. Trailer blocks show their block label in red, and any other block
// resets it to the page's own text colour.
void TMifarePanel::Trm_SectrNChange()
{
    model_.setPosition(Trm_SectrN->value(), Trm_BlockNOffs->value());
    const MifareModel::Position p = model_.position();
    Trm_BlockAddr->setText(QStringLiteral("Block Addr=%1").arg(p.block));
    Trm_SectorAddr->setText(QStringLiteral("Sector Addr=%1").arg(p.sector));
    QPalette pal = Trm_BlockAddr->palette();
    pal.setColor(QPalette::WindowText, p.trailer ? QColor(Qt::red) : palette().color(QPalette::WindowText));
    Trm_BlockAddr->setPalette(pal);
}

void TMifarePanel::Trm_ReturnSectorClick()
{
    model_.returnSector();
}

void TMifarePanel::Trm_AuthAClick()
{
    // The key text goes to the model exactly as shown. A text that does not parse produces no
    // code, and sent() then warns.
    sent(model_.authenticate(KeyType::A, Trm_KeyA->currentText().toStdString()));
}

void TMifarePanel::Trm_AuthBClick()
{
    sent(model_.authenticate(KeyType::B, Trm_KeyB->currentText().toStdString()));
}

void TMifarePanel::Button12Click()
{
    // The only input is the spin value, always within 0 to 31, and the result is not passed to
    // sent(), so no parse warning is shown here.
    model_.authenticateFromKeyMemory(Trm_SEEPROM_Addr->value());
}

void TMifarePanel::Trm_KeyAddrWriteClick()
{
    sent(model_.storeKey(Trm_SEEPROM_Addr->value(), Trm_KeyA->currentText().toStdString()));
}

void TMifarePanel::Trm_ReadClick()
{
    // Read takes no text input, so the signal is emitted after every press.
    model_.readBlock();
    emit fwtTxReadWanted();
}

void TMifarePanel::Trm_WriteClick()
{
    // The confirmation comes before the block text is parsed. Pressing Cancel sends nothing, and
    // no warning is shown.
    if (model_.writeAsks() && !askOkCancel(this, QStringLiteral("Its CONFIG! Are you SURE??"), BoxIcon::Warning))
        return;
    if (sent(model_.writeBlock(Trm_BContent->text().toStdString())))
        emit fwtTxReadWanted();
}

void TMifarePanel::Trm_Write4Click()
{
    // Unlike Write, a 4-byte page write does not emit fwtTxReadWanted.
    sent(model_.writePage(Trm_BContent->text().toStdString()));
}

void TMifarePanel::Trm_IncClick()
{
    sent(model_.increment(Trm_Value_IncDec->text().toStdString()));
}

void TMifarePanel::Trm_DecClick()
{
    sent(model_.decrement(Trm_Value_IncDec->text().toStdString()));
}

void TMifarePanel::Trm_TransferClick()
{
    model_.transfer();
}

void TMifarePanel::Trm_RestoreClick()
{
    model_.restore();
}

void TMifarePanel::Trm_ValueCreateClick()
{
    // Only builds text; nothing is sent. On success the block text is replaced, the read-outs
    // decode it, and Write must then be pressed. On a parse failure the block text stays
    // unchanged.
    const auto text =
        MifareModel::valueBlockText(Trm_Value_Create->text().toStdString(), Trm_Addr_Create->text().toStdString());
    if (!text) {
        showMessage(this, QStringLiteral("Retype card parameters!"), BoxIcon::Warning);
        return;
    }
    Trm_BContent->setText(u8(*text));
}

void TMifarePanel::Trm_AccessCreateClick()
{
    // The four creation indexes, each from 0 to 7 since these lists have no "Error" entry, go in
    // block 0, 1, 2 and trailer order.
    const AccessConditions c = {Trm_Block0Access_Create->currentIndex(), Trm_Block1Access_Create->currentIndex(),
                                Trm_Block2Access_Create->currentIndex(), Trm_TrailerAccess_Create->currentIndex()};
    // The trailer text embeds the current texts of the Key A and Key B lists, the same ones used
    // for authentication.
    const auto text =
        MifareModel::sectorTrailerText(Trm_KeyA->currentText().toStdString(), c, Trm_KeyB->currentText().toStdString());
    if (!text) {
        showMessage(this, QStringLiteral("Retype card parameters!"), BoxIcon::Warning);
        return;
    }
    Trm_BContent->setText(u8(*text));
}

void TMifarePanel::Trm_BContentChange()
{
    // The decoder returns a value text, an address text and four list indexes, in the same block
    // 0, 1, 2 and trailer order as the array below.
    const MifareModel::Decoded d = MifareModel::decode(Trm_BContent->text().toStdString());
    Trm_Value_Show->setText(u8(d.value));
    Trm_Addr_Show->setText(u8(d.address));
    QComboBox* shows[4] = {Trm_Block0Access_Show, Trm_Block1Access_Show, Trm_Block2Access_Show, Trm_TrailerAccess_Show};
    for (std::size_t i = 0; i < 4; ++i)
        shows[i]->setCurrentIndex(d.access[i]);
}

void TMifarePanel::Button10Click()
{
    // Nothing happens until setDumpWindow has supplied a window. exec() is modal and returns only
    // when the dump dialog closes.
    if (dumpWindow_)
        dumpWindow_->exec();
}

}  // namespace zelk::terminal::ui

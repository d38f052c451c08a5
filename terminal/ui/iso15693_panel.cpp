/*
 * Builds the ISO15693 page: transmission options and request flags on the left, the request
 * inputs, answer read-outs and a help memo on the right. controls() copies every widget into an
 * Iso15693Controls value. Button3Click hands that value to the model and turns any status other
 * than Ok into a warning. showAnswer fills the four answer fields from any Default-kind display,
 * whichever command produced it. The inventory check box enables one pair of flag boxes and
 * disables the other.
 */
#include "terminal/ui/iso15693_panel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "zelk/widgets/prompter.h"

namespace zelk::terminal::ui {

namespace {

// Creates a named check box in the given state; with no third argument it starts unchecked.
QCheckBox* check(const char* name, const char* caption, bool on = false)
{
    auto* c = named(new QCheckBox(u8(caption)), name);
    c->setChecked(on);
    return c;
}

// Creates a named radio button in the given state; exclusivity comes from the group box that its
// layout later gives it as parent.
QRadioButton* radio(const char* name, const char* caption, bool on = false)
{
    auto* r = named(new QRadioButton(u8(caption)), name);
    r->setChecked(on);
    return r;
}

}  // namespace

TIso15693Panel::TIso15693Panel(CommandExchange& exchange, QWidget* parent)
    : TPanel(exchange, "TabISO15693", parent), model_(exchange)
{
    auto* top = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    top->addLayout(left, 1);

    // How the reader transmits.
    auto* tx = named(new QGroupBox(QStringLiteral("TX")), "GroupTX");
    auto* tg = new QGridLayout(tx);
    QStringList timeouts;
    for (const char* t : kIso15693Timeouts)
        timeouts << QString::fromLatin1(t);
    ComboBox3 = list("ComboBox3", timeouts);
    // The default index comes from a default-constructed Iso15693Controls, so the list starts
    // where that structure's defaults say.
    ComboBox3->setCurrentIndex(Iso15693Controls{}.timeoutIndex);
    tg->addWidget(new QLabel(QStringLiteral("Timeout")), 0, 0);
    tg->addWidget(ComboBox3, 0, 1);
    auto* depth = named(new QGroupBox(QStringLiteral("TX Modulation Depth")), "GroupModulation");
    auto* dv = new QVBoxLayout(depth);
    // The two modulation radios share the parent depth and the two speed radios share speed; Qt's
    // auto-exclusivity keeps exactly one of each pair checked.
    RadioMod100 = radio("RadioMod100", "TX Mod 100%", true);
    RadioModVariable = radio("RadioModVariable", "TX Mod Variable");
    dv->addWidget(RadioMod100);
    dv->addWidget(RadioModVariable);
    auto* speed = named(new QGroupBox(QStringLiteral("ISO15693 TX speed")), "GroupTxSpeed");
    auto* sv = new QVBoxLayout(speed);
    RadioOneOf4 = radio("RadioOneOf4", "1 out of 4", true);
    RadioOneOf256 = radio("RadioOneOf256", "1 out of 256");
    sv->addWidget(RadioOneOf4);
    sv->addWidget(RadioOneOf256);
    tg->addWidget(depth, 1, 0);
    tg->addWidget(speed, 1, 1);
    CheckAutoPostEof = check("CheckAutoPostEof", "Auto Post-EOF");
    CheckOnlyEof = check("CheckOnlyEof", "Only EOF");
    tg->addWidget(CheckAutoPostEof, 2, 0);
    tg->addWidget(CheckOnlyEof, 2, 1);
    left->addWidget(tx);

    // The request flags of ISO/IEC 15693-3.
    auto* flags = named(new QGroupBox(QStringLiteral("Flags")), "GroupFlags");
    auto* fg = new QGridLayout(flags);
    CheckTwoSubcarriers = check("CheckTwoSubcarriers", "RX: Two SubCarriers");
    CheckHighSpeed = check("CheckHighSpeed", "RX: High Speed", true);
    CheckInventory = check("CheckInventory", "Inventory Flag", true);
    CheckProtocolExtension = check("CheckProtocolExtension", "Protocol Extension");
    CheckAfi = check("CheckAfi", "AFI Flag");
    CheckOneSlot = check("CheckOneSlot", "1 Slot", true);
    CheckSelect = check("CheckSelect", "Select Flag");
    CheckAddress = check("CheckAddress", "Address Flag");
    CheckOption = check("CheckOption", "Option Flag");
    CheckRfu = check("CheckRfu", "RFU");
    fg->addWidget(CheckTwoSubcarriers, 0, 0);
    fg->addWidget(CheckHighSpeed, 1, 0);
    fg->addWidget(CheckInventory, 2, 0);
    fg->addWidget(CheckProtocolExtension, 3, 0);
    fg->addWidget(CheckOption, 4, 0);
    fg->addWidget(CheckRfu, 5, 0);
    fg->addWidget(new QLabel(QStringLiteral("With inventory:")), 0, 1);
    fg->addWidget(CheckAfi, 1, 1);
    fg->addWidget(CheckOneSlot, 2, 1);
    fg->addWidget(new QLabel(QStringLiteral("Without inventory:")), 3, 1);
    fg->addWidget(CheckSelect, 4, 1);
    fg->addWidget(CheckAddress, 5, 1);
    // Bits 0x10 and 0x20 mean one pair of flags with the inventory flag and the other without.
    auto follow = [this](bool inventory) {
        for (QCheckBox* c : {CheckAfi, CheckOneSlot})
            c->setEnabled(inventory);
        for (QCheckBox* c : {CheckSelect, CheckAddress})
            c->setEnabled(!inventory);
    };
    // The state set by check() earlier emitted no toggled signal to follow, so follow is also
    // called once by hand. With inventory checked by default, AFI and 1 Slot start enabled and
    // Select and Address start disabled.
    connect(CheckInventory, &QCheckBox::toggled, this, follow);
    follow(CheckInventory->isChecked());
    left->addWidget(flags);
    left->addStretch(1);

    auto* right = new QVBoxLayout;
    top->addLayout(right, 1);
    auto* req = named(new QGroupBox(QStringLiteral("Request")), "GroupRequest");
    auto* qg = new QGridLayout(req);
    Edit32 = field("Edit32");
    // Defaults are Command 01, AFI 00 and TX Data 00; Address starts empty.
    Edit32->setText(QStringLiteral("01"));
    Edit29 = field("Edit29");
    Edit29->setText(QStringLiteral("00"));
    Edit30 = field("Edit30");
    Edit31 = field("Edit31");
    Edit31->setText(QStringLiteral("00"));
    const std::pair<const char*, QLineEdit*> inputs[] = {
        {"Command", Edit32}, {"AFI", Edit29}, {"Address", Edit30}, {"TX Data", Edit31}};
    int row = 0;
    // row++ inside addWidget leaves row at 4 after the four inputs, so the "TX Command" button
    // goes below them in row 4, column 1.
    for (const auto& [caption, edit] : inputs) {
        qg->addWidget(new QLabel(u8(caption)), row, 0);
        qg->addWidget(edit, row++, 1);
    }
    auto* b3 = button("Button3", "TX Command");
    connect(b3, &QPushButton::clicked, this, &TIso15693Panel::Button3Click);
    qg->addWidget(b3, row, 1);
    right->addWidget(req);

    auto* g = named(new QGroupBox(QStringLiteral("Answer")), "GroupAnswer");
    auto* grid = new QGridLayout(g);
    struct Readout {
        const char* label;
        QLineEdit** field;
        const char* name;
    };
    // The entries write through pointers to the members, so Edit36, Edit35, Edit34 and Edit33 are
    // created in display order from top to bottom.
    const Readout readouts[] = {{"Collision", &Edit36, "Edit36"},
                                {"RX Flags", &Edit35, "Edit35"},
                                {"RX Error", &Edit34, "Edit34"},
                                {"RX Data", &Edit33, "Edit33"}};
    row = 0;
    for (const auto& r : readouts) {
        grid->addWidget(new QLabel(u8(r.label)), row, 0);
        *r.field = field(r.name, true);
        grid->addWidget(*r.field, row++, 1);
    }
    // Shown in RX Data until the first Default-kind answer replaces it.
    Edit33->setText(QStringLiteral("Press \"TX Command\" for the Inventory command"));
    right->addWidget(g);
    auto* memo = helpMemo("MemoISO15693", {"1) Тестировалось только на картах TI.",
                                           "2) На картах TI работает только сочетание: \"RX: Two SubCarriers\" ",
                                           "снят, \"RX: High Speed\" установлен."});
    memo->setMaximumHeight(70);
    right->addWidget(memo);
    right->addStretch(1);
}

Iso15693Controls TIso15693Panel::controls() const
{
    // Disabled check boxes still report their checked state here; the enabled state that follow
    // sets is not part of the snapshot.
    Iso15693Controls c;
    c.timeoutIndex = ComboBox3->currentIndex();
    // Only one radio of each pair is recorded: RadioMod100 and RadioOneOf256 are implied when the
    // recorded one is unchecked.
    c.variableModulation = RadioModVariable->isChecked();
    c.autoPostEof = CheckAutoPostEof->isChecked();
    c.oneOutOf4 = RadioOneOf4->isChecked();
    c.onlyEof = CheckOnlyEof->isChecked();
    c.twoSubcarriers = CheckTwoSubcarriers->isChecked();
    c.highSpeed = CheckHighSpeed->isChecked();
    c.inventory = CheckInventory->isChecked();
    c.protocolExtension = CheckProtocolExtension->isChecked();
    c.afiFlag = CheckAfi->isChecked();
    c.oneSlot = CheckOneSlot->isChecked();
    c.selectFlag = CheckSelect->isChecked();
    c.addressFlag = CheckAddress->isChecked();
    c.optionFlag = CheckOption->isChecked();
    c.rfu = CheckRfu->isChecked();
    // The texts are passed raw; if the model cannot build a request from them, that shows up as
    // the status Button3Click checks.
    c.afi = Edit29->text().toStdString();
    c.uid = Edit30->text().toStdString();
    c.command = Edit32->text().toStdString();
    c.txData = Edit31->text().toStdString();
    return c;
}

void TIso15693Panel::Button3Click()
{
    const auto status = model_.send(controls());
    // iso15693Warning supplies the text for each failing status; a successful send shows nothing
    // here, since the answer arrives through showAnswer.
    if (status != Iso15693Build::Ok)
        showMessage(this, QString::fromLatin1(iso15693Warning(status)), BoxIcon::Warning);
}

void TIso15693Panel::showAnswer(std::uint8_t, const AnswerDisplay& d)
{
    // Only Default-kind answers fill these fields; a card-id answer, for example, leaves them
    // unchanged.
    if (d.kind != AnswerDisplay::Default)
        return;
    Edit36->setText(u8(d.fields.collision));
    Edit35->setText(u8(d.fields.rxFlags));
    Edit34->setText(u8(d.fields.rxError));
    Edit33->setText(u8(d.fields.rxData));
}

}  // namespace zelk::terminal::ui

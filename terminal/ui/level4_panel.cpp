/*
 * Builds the Level 4 page: RATS with FSDI and the decoded ATS labels, PPS with DSI and DRI plus
 * "set reader speed" and "Deselect", four R-block buttons, and an I-block exchange with "Chain"
 * and "BlockNum" boxes. Each handler calls one Level4Model method synchronously and writes its
 * text result back. All except "set reader speed" and the R-block buttons then emit
 * timingsReadWanted. CheckBox18 carries the block number between exchanges: RATS clears it, and
 * any R-block or I-block answer may flip it through followBlockNumber.
 */
#include "terminal/ui/level4_panel.h"

#include <array>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "zelk/widgets/prompter.h"

namespace zelk::terminal::ui {

TLevel4Panel::TLevel4Panel(CommandExchange& exchange, QWidget* parent)
    : TPanel(exchange, "TabLevel4", parent), model_(exchange)
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(4, 2, 4, 2);
    v->setSpacing(2);
    // The page is short: groups keep tight margins.
    auto tight = [](QLayout* l) {
        l->setContentsMargins(6, 2, 6, 2);
        l->setSpacing(3);
    };

    auto* ratsBox = named(new QGroupBox(QStringLiteral("RATS")), "GroupRATS");
    auto* rg = new QGridLayout(ratsBox);
    tight(rg);
    auto* b6 = button("Button6", "RATS");
    CSpinEdit6 = spin("CSpinEdit6", 0, 15, 7);
    Edit39 = field("Edit39", true);
    rg->addWidget(b6, 0, 0);
    rg->addWidget(new QLabel(QStringLiteral("FSDI")), 0, 1);
    rg->addWidget(CSpinEdit6, 0, 2);
    rg->addWidget(new QLabel(QStringLiteral("ATS")), 0, 3);
    rg->addWidget(Edit39, 0, 4, 1, 3);
    Label121 = named(new QLabel(QStringLiteral("FSCI:")), "Label121");
    Label120 = named(new QLabel(QStringLiteral("Speed:")), "Label120");
    Label122 = named(new QLabel(QStringLiteral("SFGI:")), "Label122");
    Label134 = named(new QLabel(QStringLiteral("FWI:")), "Label134");
    Label135 = named(new QLabel(QStringLiteral("NAD, CID ?")), "Label135");
    rg->addWidget(Label121, 1, 0, 1, 3);
    rg->addWidget(Label120, 1, 3, 1, 4);
    rg->addWidget(Label122, 2, 0, 1, 3);
    rg->addWidget(Label134, 2, 3, 1, 2);
    rg->addWidget(Label135, 2, 5, 1, 2);
    rg->setColumnStretch(4, 1);
    v->addWidget(ratsBox);

    auto* ppsBox = named(new QGroupBox(QStringLiteral("PPS")), "GroupPPS");
    auto* pg = new QGridLayout(ppsBox);
    tight(pg);
    auto* b7 = button("Button7", "PPS");
    CSpinEdit7 = spin("CSpinEdit7", 0, 3, 0);
    CSpinEdit8 = spin("CSpinEdit8", 0, 3, 0);
    auto* b26 = button("Button26", "set reader speed");
    auto* b19 = button("Button19", "Deselect");
    Edit38 = field("Edit38", true);
    pg->addWidget(b7, 0, 0);
    pg->addWidget(new QLabel(QStringLiteral("DSI")), 0, 1);
    pg->addWidget(CSpinEdit7, 0, 2);
    pg->addWidget(new QLabel(QStringLiteral("DRI")), 0, 3);
    pg->addWidget(CSpinEdit8, 0, 4);
    pg->addWidget(b26, 0, 5);
    pg->addWidget(b19, 0, 6);
    pg->addWidget(Edit38, 0, 7);
    // The hint spans all eight columns of row 1, under the whole PPS row.
    pg->addWidget(named(new QLabel(QStringLiteral("(DSI==0)&&(DRI#0) not supported")), "LabelPpsHint"), 1, 0, 1, 8);
    pg->setColumnStretch(7, 1);
    auto* middle = new QHBoxLayout;
    middle->setSpacing(4);
    middle->addWidget(ppsBox, 3);
    v->addLayout(middle);

    auto* rBox = named(new QGroupBox(QStringLiteral("R-Block")), "GroupRBlock");
    auto* rh = new QGridLayout(rBox);
    tight(rh);
    // One row each: "R-Block ACK" 0 1, "R-Block NACK" 0 1.
    struct RButton {
        const char* name;
        void (TLevel4Panel::*slot)();
    };
    // Button n=0 is captioned "0" and n=1 "1", so ACK 0 is Button21, ACK 1 Button23, NACK 0
    // Button20 and NACK 1 Button22, matching the slots' nak and number arguments.
    const std::pair<const char*, std::array<RButton, 2>> rows[] = {
        {"R-Block ACK",
         {RButton{"Button21", &TLevel4Panel::Button21Click}, {"Button23", &TLevel4Panel::Button23Click}}},
        {"R-Block NACK",
         {RButton{"Button20", &TLevel4Panel::Button20Click}, {"Button22", &TLevel4Panel::Button22Click}}},
    };
    int row = 0;
    for (const auto& [caption, buttons] : rows) {
        rh->addWidget(new QLabel(u8(caption)), row, 0);
        for (int n = 0; n < 2; ++n) {
            auto* btn = button(buttons[static_cast<std::size_t>(n)].name, n ? "1" : "0");
            btn->setFixedWidth(40);
            // The R-block buttons are connected here in the loop; the other five buttons are
            // connected at the end of the constructor.
            connect(btn, &QPushButton::clicked, this, buttons[static_cast<std::size_t>(n)].slot);
            rh->addWidget(btn, row, 1 + n);
        }
        ++row;
    }
    middle->addWidget(rBox, 1);

    auto* iBox = named(new QGroupBox(QStringLiteral("I-Block")), "GroupIBlock");
    auto* ig = new QGridLayout(iBox);
    tight(ig);
    auto* b9 = button("Button9", "TRX");
    CheckBox17 = named(new QCheckBox(QStringLiteral("Chain")), "CheckBox17");
    CheckBox18 = named(new QCheckBox(QStringLiteral("BlockNum")), "CheckBox18");
    ComboBox13 = list("ComboBox13", {QStringLiteral("60  // DesFire GetVersion (followed by AF)"),
                                     QStringLiteral("AF  // DesFire Continue")});
    ComboBox13->setEditable(true);
    Label133 = named(new QLabel(QStringLiteral("No TRX")), "Label133");
    Edit43 = field("Edit43", true);
    ig->addWidget(b9, 0, 0);
    ig->addWidget(CheckBox17, 0, 1);
    ig->addWidget(CheckBox18, 0, 2);
    ig->addWidget(ComboBox13, 0, 3);
    ig->addWidget(Label133, 1, 0, 1, 3);
    ig->addWidget(Edit43, 1, 3);
    ig->setColumnStretch(3, 1);
    v->addWidget(iBox);
    v->addStretch(1);

    connect(b6, &QPushButton::clicked, this, &TLevel4Panel::Button6Click);
    connect(b7, &QPushButton::clicked, this, &TLevel4Panel::Button7Click);
    connect(b19, &QPushButton::clicked, this, &TLevel4Panel::Button19Click);
    connect(b9, &QPushButton::clicked, this, &TLevel4Panel::Button9Click);
    connect(b26, &QPushButton::clicked, this, &TLevel4Panel::Button26Click);
}

void TLevel4Panel::Button6Click()
{
    // Earlier results are cleared first, so a RATS with a non-zero code leaves the ATS field and
    // labels empty rather than showing the previous card's values.
    for (QLabel* l : {Label121, Label120, Label122, Label134, Label135})
        l->clear();
    Edit39->clear();
    const auto r = model_.rats(static_cast<unsigned>(CSpinEdit6->value()));
    if (r.code == 0) {
        Edit39->setText(u8(r.ats.raw));
        Label121->setText(u8(r.ats.fsci));
        Label120->setText(u8(r.ats.speed));
        Label122->setText(u8(r.ats.sfgi));
        Label134->setText(u8(r.ats.fwi));
        Label135->setText(u8(r.ats.nadCid));
    }
    // A fresh activation: the next I-block carries block number 0.
    CheckBox18->setChecked(false);
    // Emitted whatever the RATS code was, so the timings are read after failures too.
    emit timingsReadWanted();
}

void TLevel4Panel::Button7Click()
{
    // Uses the same DSI and DRI spins as "set reader speed"; the model's answer text replaces the
    // previous one in Edit38.
    Edit38->setText(
        u8(model_.pps(static_cast<unsigned>(CSpinEdit7->value()), static_cast<unsigned>(CSpinEdit8->value()))));
    emit timingsReadWanted();
}

void TLevel4Panel::Button19Click()
{
    // Shares Edit38 with PPS, so the field shows whichever of the two ran last.
    Edit38->setText(u8(model_.deselect()));
    emit timingsReadWanted();
}

void TLevel4Panel::followBlockNumber(const BlockText& received)
{
    // togglesBlockNumber decides from the received block and the box's current state; when it
    // returns true the box flips, so the next I-block is sent with the other block number.
    if (togglesBlockNumber(received, CheckBox18->isChecked()))
        CheckBox18->setChecked(!CheckBox18->isChecked());
}

void TLevel4Panel::sendRBlock(bool nak, bool number)
{
    // The R-block's number comes from the button pressed, not from the box, but the card's answer
    // can still flip the box.
    followBlockNumber(model_.rBlock(nak, number));
}

void TLevel4Panel::Button20Click()
{
    sendRBlock(true, false);
}

void TLevel4Panel::Button21Click()
{
    sendRBlock(false, false);
}

void TLevel4Panel::Button22Click()
{
    sendRBlock(true, true);
}

void TLevel4Panel::Button23Click()
{
    sendRBlock(false, true);
}

void TLevel4Panel::Button9Click()
{
    const auto t =
        model_.trx(CheckBox17->isChecked(), CheckBox18->isChecked(), ComboBox13->currentText().toStdString());
    // A bad command returns before the timing read and before followBlockNumber, so the block
    // number stays unchanged.
    if (t.status == Level4Model::Trx::BadCommand) {
        showMessage(this, QStringLiteral("Retype command!"), BoxIcon::Warning);
        return;
    }
    // With no block received, Edit43 is cleared but Label133 keeps the previous block's kind text.
    if (t.block.type != BlockText::None) {
        Label133->setText(u8(t.block.kind));
        Edit43->setText(u8(t.block.rest));
    } else {
        Edit43->clear();
    }
    emit timingsReadWanted();
    // Runs after the timing signal, and also for a None block, leaving the decision to
    // togglesBlockNumber.
    followBlockNumber(t.block);
}

void TLevel4Panel::Button26Click()
{
    // Sends the PPS spins' values to the reader alone; no timing read is requested afterwards.
    model_.setReaderSpeed(static_cast<unsigned>(CSpinEdit7->value()), static_cast<unsigned>(CSpinEdit8->value()));
}

}  // namespace zelk::terminal::ui

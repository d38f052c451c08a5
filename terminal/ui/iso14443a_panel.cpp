/*
 * Lays out the level 3 box: Full Select, Halt, Wake Up and ReSelect buttons in a 2×2 grid, the
 * ATQ, SAK and UID read-outs and a help memo, with an empty tab widget below it that receives its
 * sub-pages from the owner. Each button calls one Level3Model method and writes nothing itself.
 * The read-outs change only when showAnswer receives a card-id display.
 */
#include "terminal/ui/iso14443a_panel.h"

#include <QGridLayout>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zelk::terminal::ui {

TIso14443APanel::TIso14443APanel(CommandExchange& exchange, QWidget* parent)
    : TPanel(exchange, "TabISO14443A", parent), model_(exchange)
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(2, 2, 2, 2);

    auto* level3 = named(new QGroupBox(QStringLiteral("Level 3")), "GroupLevel3");
    auto* lg = new QGridLayout(level3);
    lg->setContentsMargins(6, 2, 6, 2);
    // This table and handlers are parallel: entry i of one goes with entry i of the other, so
    // reordering one requires reordering the other.
    const std::pair<const char*, const char*> buttons[] = {
        {"Trm_FSelect", "Full Select"}, {"Trm_Halt", "Halt"}, {"Trm_WakeUp", "Wake Up"}, {"Trm_ReSel", "ReSelect"}};
    void (TIso14443APanel::*handlers[])() = {&TIso14443APanel::Trm_FSelectClick, &TIso14443APanel::Trm_HaltClick,
                                             &TIso14443APanel::Trm_WakeUpClick, &TIso14443APanel::Trm_ReSelClick};
    for (int i = 0; i < 4; ++i) {
        auto* b = button(buttons[i].first, buttons[i].second);
        connect(b, &QPushButton::clicked, this, handlers[i]);
        // i / 2 and i % 2 give Full Select (0,0), Halt (0,1), Wake Up (1,0) and ReSelect (1,1).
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
    // UID spans columns 3 to 5, the width taken by ATQ, its SAK label and SAK in row 0.
    lg->addWidget(Card_UIN, 1, 3, 1, 3);
    auto* memo =
        helpMemo("MemoLevel3", {"ATQ индицируется старшим байтом вперед. UID ",
                                "индицируется с UID0 последним. Однако Филипс ", "практикует обратный порядок."});
    memo->setFixedSize(260, 52);
    // The memo spans both rows in column 6, which shares the spare width with column 3.
    lg->addWidget(memo, 0, 6, 2, 1);
    lg->setColumnStretch(3, 1);
    lg->setColumnStretch(6, 1);
    v->addWidget(level3);

    PageControlISO14443A = named(new QTabWidget, "PageControlISO14443A");
    v->addWidget(PageControlISO14443A, 1);
}

void TIso14443APanel::showAnswer(std::uint8_t, const AnswerDisplay& d)
{
    // Answers of any other kind leave the three fields as they were, including the initial prompt
    // in Card_UIN.
    if (d.kind != AnswerDisplay::CardId)
        return;
    Card_ATQ->setText(u8(d.card.atq));
    Card_SAK->setText(u8(d.card.sak));
    Card_UIN->setText(u8(d.card.uid));
}

void TIso14443APanel::Trm_FSelectClick()
{
    model_.fullSelect();
}

void TIso14443APanel::Trm_WakeUpClick()
{
    model_.wakeUp();
}

void TIso14443APanel::Trm_HaltClick()
{
    model_.halt();
}

void TIso14443APanel::Trm_ReSelClick()
{
    model_.reselect();
}

}  // namespace zelk::terminal::ui

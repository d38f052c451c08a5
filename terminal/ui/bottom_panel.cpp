/*
 * Builds the strip under the tabs in two rows. The first row holds the field and power buttons and
 * a card-type list. The second holds three timing read-outs, each filled by its own Rd button. The
 * field and power buttons call the ReaderModel, and the Rd buttons call the TimingsModel. Both
 * models are built on the CommandExchange the panel receives.
 */
#include "terminal/ui/bottom_panel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace zelk::terminal::ui {

TBottomPanel::TBottomPanel(CommandExchange& exchange, QWidget* parent)
    : TPanel(exchange, "BottomPanel", parent), reader_(exchange), timings_(exchange)
{
    // Zero margins keep the two rows flush with the panel's edges.
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    auto* h = new QHBoxLayout;
    rows->addLayout(h);
    auto* b13 = button("Button13", "Reset field");
    ComboBox8 = list("ComboBox8",
                     {QStringLiteral("Default (ISO14443A)"), QStringLiteral("ISO14443A"), QStringLiteral("ISO15693"),
                      QStringLiteral("ISO14443B"), QStringLiteral("I-CODE"), QStringLiteral("Tag-It")});
    auto* b14 = button("Button14", "Disable field");
    auto* b15 = button("Button15", "Minimize power");
    connect(b13, &QPushButton::clicked, this, &TBottomPanel::Button13Click);
    connect(b14, &QPushButton::clicked, this, &TBottomPanel::Button14Click);
    connect(b15, &QPushButton::clicked, this, &TBottomPanel::Button15Click);
    ComboBox8->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    h->addWidget(b13);
    h->addWidget(ComboBox8);
    h->addWidget(b14);
    h->addWidget(b15);
    h->addStretch(1);
    // Reusing h starts the second row; the first row's layout already belongs to rows.
    h = new QHBoxLayout;
    rows->addLayout(h);

    // Each entry pairs a caption, a member pointer, object names and a slot. The loop can then
    // create Edit42, Edit45 and Edit50, store them, and wire each Rd button to its own slot.
    struct Timing {
        const char* label;
        QLineEdit** field;
        const char* fieldName;
        const char* buttonName;
        void (TBottomPanel::*slot)();
    };
    const Timing timings[] = {
        {"Timer", &Edit42, "Edit42", "Button33", &TBottomPanel::Button33Click},
        {"FWT", &Edit45, "Edit45", "Button34", &TBottomPanel::Button34Click},
        {"FWT+TX", &Edit50, "Edit50", "Button35", &TBottomPanel::Button35Click},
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
}

void TBottomPanel::Button13Click()
{
    // Sends the list position, for example 0 for "Default (ISO14443A)" and 5 for "Tag-It", so
    // reordering the list changes the value sent.
    reader_.resetField(ComboBox8->currentIndex());
}

void TBottomPanel::Button14Click()
{
    reader_.fieldOff();
}

void TBottomPanel::Button15Click()
{
    reader_.minimisePower();
}

void TBottomPanel::Button33Click()
{
    // The field's text is replaced by whatever readTiming returns for the timer parameter, and the
    // other two Rd slots follow the same pattern.
    Edit42->setText(u8(timings_.readTiming(link::protocol::paramTimer)));
}

void TBottomPanel::Button34Click()
{
    Edit45->setText(u8(timings_.readTiming(link::protocol::paramFwt)));
}

void TBottomPanel::Button35Click()
{
    Edit50->setText(u8(timings_.readTiming(link::protocol::paramFwtTx)));
}

}  // namespace zelk::terminal::ui

/*
 * Debug tab for the RFIC test loop. START/STOP drives a TicketLoop, whose callbacks redraw the
 * status, colour, progress and counters from the loop's view. updateSettings and cardProtocol read
 * back what the panel shows for the loop's use. Register reads and writes, the MFOUT and analog
 * outputs, and antenna power go straight to the shared RficModel. The whole group stays hidden and
 * disabled until applySettings sees debug access. The notes memo is saved to the settings store
 * each time it loses focus.
 */
#include "terminal/ui/debug_panel.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "zelk/terminal/hex_text.h"
#include "zelk/widgets/prompter.h"

namespace zelk::terminal::ui {

namespace {

// Two overloads: one takes a literal list, the other a fixed-size table such as kMfoutItems or
// kAnalogItems.
QStringList items(std::initializer_list<const char*> texts)
{
    QStringList out;
    for (const char* t : texts)
        out << u8(t);
    return out;
}

template <std::size_t N>
QStringList items(const std::array<const char*, N>& texts)
{
    QStringList out;
    for (const char* t : texts)
        out << u8(t);
    return out;
}

QStringList protocols()
{
    // Only the first two names are offered, matching cardProtocol and updateSettings, where index
    // 1 means ISO15693 and any other index means ISO14443A.
    return items({kRficProtocolNames[0], kRficProtocolNames[1]});
}

// Repainting a control a thousand times a second costs more than the step: only changes go in.
void setText(QLineEdit* e, const std::string& t)
{
    const QString s = u8(t);
    if (e->text() != s)
        e->setText(s);
}

// Black, and any value not listed, falls through to "black".
const char* colourName(StatusColour c)
{
    switch (c) {
    case StatusColour::Red: return "red";
    case StatusColour::Green: return "green";
    case StatusColour::Blue: return "blue";
    case StatusColour::Black: break;
    }
    return "black";
}

}  // namespace

TDebugPanel::TDebugPanel(CommandExchange& exchange, TicketLoop& loop, RficModel& rfic, const Reg& settings,
                         QWidget* parent)
    : TPanel(exchange, "TabDebugMifare", parent), loop_(loop), rfic_(rfic), settings_(settings)
{
    auto* v = new QVBoxLayout(this);
    DebugGroup = named(new QGroupBox(QStringLiteral("Debug")), "DebugGroup");
    auto* dg = new QGridLayout(DebugGroup);

    // The loop.
    auto* loopBox = new QVBoxLayout;
    Button11 = button("Button11", "START");
    Label116 = named(new QLabel(QStringLiteral("Press START")), "Label116");
    QFont big = Label116->font();
    // Doubles the inherited point size and makes it bold, so a 9-point label becomes 18-point.
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    Label116->setFont(big);
    ProgressBar1 = named(new QProgressBar, "ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    loopBox->addWidget(Button11);
    loopBox->addWidget(Label116);
    loopBox->addWidget(ProgressBar1);
    auto* facts = new QGridLayout;
    Edit46 = field("Edit46", true);
    Edit46->setText(QStringLiteral("?"));
    Edit44 = field("Edit44", true);
    Edit49 = field("Edit49");
    Edit48 = field("Edit48", true);
    Edit47 = field("Edit47", true);
    Edit51 = field("Edit51", true);
    // The three counters start at "0" before the loop has reported anything.
    for (auto* e : {Edit48, Edit47, Edit51})
        e->setText(QStringLiteral("0"));
    ComboBox12 = list("ComboBox12", protocols());
    int row = 0;
    // Captions and widgets are listed in their on-screen order, one grid row each, from RFIC down
    // to Card.
    for (auto [caption, w] : {std::pair<const char*, QWidget*>{"RFIC", Edit46},
                              {"Rev.", Edit44},
                              {"Pass", Edit49},
                              {"Failed cycles", Edit48},
                              {"Bad read-backs", Edit47},
                              {"Good cycles", Edit51},
                              {"Card", ComboBox12}}) {
        facts->addWidget(new QLabel(u8(caption)), row, 0);
        facts->addWidget(w, row++, 1);
    }
    loopBox->addLayout(facts);
    dg->addLayout(loopBox, 0, 0, 2, 1);

    // The configuration update the loop runs before the cards.
    RficConfigUpdateGroup = named(new QGroupBox(QStringLiteral("RFIC config update")), "RficConfigUpdateGroup");
    auto* ug = new QGridLayout(RficConfigUpdateGroup);
    // A default RficUpdateSettings supplies each bank's check state and Ant Pow, so the controls
    // start out matching the defaults that updateSettings would otherwise return.
    const RficUpdateSettings defaults;
    const char* checkNames[] = {"CheckBox15", "CheckBox21", "CheckBox22"};
    const char* checkCaptions[] = {"Page 1:", "Page 2:", "Page 3:"};
    const char* protocolNames[] = {"ComboBox9", "ComboBox10", "ComboBox11"};
    const char* spinNames[] = {"CSpinEdit1", "CSpinEdit2", "CSpinEdit3"};
    ug->addWidget(new QLabel(QStringLiteral("Ant Pow")), 0, 2);
    // Each name array has three entries, so kRegisterBanks must not exceed three. Bank b goes on
    // row b + 1 because row 0 holds the "Ant Pow" caption.
    for (std::size_t b = 0; b < kRegisterBanks; ++b) {
        const int r = static_cast<int>(b) + 1;
        bankChecks[b] = named(new QCheckBox(u8(checkCaptions[b])), checkNames[b]);
        bankChecks[b]->setChecked(defaults.banks[b].on);
        bankProtocols[b] = list(protocolNames[b], protocols());
        bankAntPow[b] = spin(spinNames[b], 0, 63, defaults.banks[b].antPow);
        ug->addWidget(bankChecks[b], r, 0);
        ug->addWidget(bankProtocols[b], r, 1);
        ug->addWidget(bankAntPow[b], r, 2);
    }
    CheckBox16 = named(new QCheckBox(QStringLiteral("User params update")), "CheckBox16");
    CheckBox16->setChecked(defaults.userParams);
    ug->addWidget(CheckBox16, 4, 0, 1, 3);
    dg->addWidget(RficConfigUpdateGroup, 0, 1);

    // Single registers and the test outputs.
    RficRegistersGroup = named(new QGroupBox(QStringLiteral("RFIC registers for test")), "RficRegistersGroup");
    auto* rg = new QGridLayout(RficRegistersGroup);
    CSpinEdit5 = spin("CSpinEdit5", 0, kLastRegister, 0);
    Edit53 = field("Edit53");
    Button17 = button("Button17", "Read");
    Button18 = button("Button18", "Write");
    rg->addWidget(new QLabel(QStringLiteral("A")), 0, 0);
    rg->addWidget(CSpinEdit5, 0, 1);
    rg->addWidget(new QLabel(QStringLiteral("D")), 0, 2);
    rg->addWidget(Edit53, 0, 3);
    rg->addWidget(Button17, 0, 4);
    rg->addWidget(Button18, 0, 5);
    ComboBox2 = list("ComboBox2", items(kMfoutItems));
    // The output lists open on their default entries, not on index 0.
    ComboBox2->setCurrentIndex(kMfoutDefault);
    ComboBox1 = list("ComboBox1", items(kAnalogItems));
    ComboBox1->setCurrentIndex(kAnalogDefault);
    Button4 = button("Button4", "Set MFOUT, AnaOut");
    rg->addWidget(ComboBox2, 1, 0, 1, 2);
    rg->addWidget(ComboBox1, 1, 2, 1, 2);
    rg->addWidget(Button4, 1, 4, 1, 2);
    CSpinEdit4 = spin("CSpinEdit4", 0, 63, 13);
    Button24 = button("Button24", "Update");
    rg->addWidget(new QLabel(QStringLiteral("Ant Pow")), 2, 0);
    rg->addWidget(CSpinEdit4, 2, 1);
    rg->addWidget(Button24, 2, 4, 1, 2);
    dg->addWidget(RficRegistersGroup, 1, 1);

    Memo27 = named(new QPlainTextEdit, "Memo27");
    // The notes are kept when they lose the focus.
    Memo27->installEventFilter(this);
    dg->addWidget(Memo27, 2, 0);
    dg->addWidget(
        helpMemo("DebugHint", {"Разное железо требует разных значений AntPow в \"RFIC config update\": ",
                               "2 для SLRC400, 5 для CLRC632, 13 для MFRC500 и MFRC530 в настольном корпусе. ",
                               "Подберите значения с помощью тестовых регистров."}),
        2, 1);
    v->addWidget(DebugGroup);
    v->addStretch(1);
    // Hidden and disabled until the access code opens it.
    DebugGroup->setVisible(false);
    DebugGroup->setEnabled(false);

    connect(Button11, &QPushButton::clicked, this, &TDebugPanel::Button11Click);
    connect(Button17, &QPushButton::clicked, this, &TDebugPanel::Button17Click);
    connect(Button18, &QPushButton::clicked, this, &TDebugPanel::Button18Click);
    connect(Button4, &QPushButton::clicked, this, &TDebugPanel::Button4Click);
    connect(Button24, &QPushButton::clicked, this, &TDebugPanel::Button24Click);
    // Every change to the Ant Pow value, whether typed or stepped, is sent at once, the same as
    // pressing Update.
    connect(CSpinEdit4, &QSpinBox::valueChanged, this, &TDebugPanel::Button24Click);

    // The callbacks capture this, so the loop redraws through showLoop, warns through a message
    // box and forces the label repaint.
    loop_.onChange = [this] { showLoop(); };
    loop_.onWarning = [this](const std::string& t) { showMessage(this, u8(t), BoxIcon::Warning); };
    // repaint paints immediately, whereas update would only schedule a paint, so the status stays
    // current while the loop keeps the event loop busy.
    loop_.onRepaint = [this] { Label116->repaint(); };
}

void TDebugPanel::applySettings(const LoadedSettings& settings)
{
    Edit49->setText(u8(settings.eepAutoUpdate));
    Memo27->clear();
    Memo27->appendPlainText(u8(settings.debugMemo));
    // Visibility and enabled state both follow the debug access flag, so the group can be closed
    // again as well as opened.
    DebugGroup->setVisible(settings.access.debug);
    DebugGroup->setEnabled(settings.access.debug);
}

RficProtocol TDebugPanel::cardProtocol() const
{
    return ComboBox12->currentIndex() == 1 ? RficProtocol::Iso15693 : RficProtocol::Iso14443A;
}

RficUpdateSettings TDebugPanel::updateSettings() const
{
    RficUpdateSettings s;
    for (std::size_t b = 0; b < kRegisterBanks; ++b) {
        s.banks[b].on = bankChecks[b]->isChecked();
        s.banks[b].protocol = bankProtocols[b]->currentIndex() == 1 ? RficProtocol::Iso15693 : RficProtocol::Iso14443A;
        s.banks[b].antPow = bankAntPow[b]->value();
    }
    s.userParams = CheckBox16->isChecked();
    // The pass value comes from Edit49, which applySettings fills from the stored auto-update
    // value.
    s.pass = Edit49->text().toStdString();
    return s;
}

void TDebugPanel::showLoop()
{
    const TicketView& v = loop_.view();
    const QString status = u8(v.status);
    if (Label116->text() != status)
        Label116->setText(status);
    // For example, StatusColour::Green gives "color: green". As with setText, the style sheet is
    // only set when it changes.
    const QString style = QStringLiteral("color: %1").arg(QLatin1String(colourName(v.colour)));
    if (Label116->styleSheet() != style)
        Label116->setStyleSheet(style);
    if (ProgressBar1->value() != v.progress)
        ProgressBar1->setValue(v.progress);
    setText(Edit46, v.chipName);
    setText(Edit44, v.chipRevision);
    setText(Edit48, std::to_string(v.failedCycles));
    setText(Edit47, std::to_string(v.badReadBacks));
    setText(Edit51, std::to_string(v.goodCycles));
    // The caption follows running(): "STOP" while the loop runs, "START" otherwise.
    const QString caption = loop_.running() ? QStringLiteral("STOP") : QStringLiteral("START");
    if (Button11->text() != caption)
        Button11->setText(caption);
    // Sent only after every widget holds the new values.
    emit loopShown();
}

void TDebugPanel::Button11Click()
{
    loop_.startOrStop();
    // Redrawing right after the toggle shows the new state and caption without waiting for a loop
    // callback.
    showLoop();
}

void TDebugPanel::Memo27Exit()
{
    // One line: the settings file keeps a value per line, and the first is all that comes back.
    saveDebugMemo(settings_, FirstLine(Memo27->toPlainText().toStdString()));
}

void TDebugPanel::Button17Click()
{
    // The spin box is limited to 0..kLastRegister before the value is narrowed to a byte.
    Edit53->setText(u8(rfic_.readRegister(static_cast<std::uint8_t>(CSpinEdit5->value()))));
}

void TDebugPanel::Button18Click()
{
    // Only a RetypeData result warns the user; any other status passes silently.
    if (rfic_.writeRegister(static_cast<std::uint8_t>(CSpinEdit5->value()), Edit53->text().toStdString()) ==
        RficModel::Status::RetypeData)
        showMessage(this, u8(kRetypeData), BoxIcon::Warning);
}

void TDebugPanel::Button4Click()
{
    rfic_.setOutputs(ComboBox2->currentIndex(), ComboBox1->currentIndex());
}

void TDebugPanel::Button24Click()
{
    rfic_.writeAntPow(CSpinEdit4->value());
}

bool TDebugPanel::eventFilter(QObject* watched, QEvent* event)
{
    // A focus loss on the memo saves it. The event is then handed to the base filter, so normal
    // focus handling still takes place.
    if (watched == Memo27 && event->type() == QEvent::FocusOut)
        Memo27Exit();
    return TPanel::eventFilter(watched, event);
}

}  // namespace zelk::terminal::ui

/*
 * Common tab: reader info read-outs, LED and buzzer controls, an address spin box, and a
 * read/write editor for reader parameters, all acting through a ReaderModel on the shared
 * CommandExchange. Clicking Get Info does not fill the info fields; showAnswer does, and only for
 * ReaderInfo answers. Parameter reads and writes use the Reader_Parameter position as an index
 * into kReaderParameters. The entry's id then selects either the speed list or one of four text
 * fields.
 */
#include "terminal/ui/common_panel.h"

#include <QGridLayout>
#include <QHBoxLayout>

#include "zelk/widgets/prompter.h"

namespace zelk::terminal::ui {

TCommonPanel::TCommonPanel(CommandExchange& exchange, QWidget* parent)
    : TPanel(exchange, "TabCommon", parent), model_(exchange)
{
    auto* h = new QHBoxLayout(this);

    auto* info = named(new QGroupBox(QStringLiteral("Reader Info")), "GroupReaderInfo");
    auto* ig = new QGridLayout(info);
    // Each entry pairs a caption with the member to fill and its object name, so one loop both
    // creates each read-out and stores it in its member.
    struct Readout {
        const char* label;
        QLineEdit** field;
        const char* name;
    };
    const Readout readouts[] = {
        {"Name", &R_Type, "R_Type"},
        {"Device ID", &R_Ident, "R_Ident"},
        {"Device revision", &R_Version, "R_Version"},
        {"Protocol number", &R_ProtocolVersion, "R_ProtocolVersion"},
        {"Device number", &R_Number, "R_Number"},
        {"Flags", &R_Flags, "R_Flags"},
    };
    int row = 0;
    for (const auto& r : readouts) {
        ig->addWidget(new QLabel(u8(r.label)), row, 0);
        *r.field = field(r.name, true);
        ig->addWidget(*r.field, row++, 1, 1, 2);
    }
    auto* getInfo = button("Reader_GetInfo", "Get Info");
    connect(getInfo, &QPushButton::clicked, this, &TCommonPanel::Reader_GetInfoClick);
    ig->addWidget(getInfo, row, 0);
    ig->addWidget(new QLabel(QStringLiteral("Address:")), row, 1, Qt::AlignRight);
    CSpinEdit9 = spin("CSpinEdit9", 0, 255, 127);
    ig->addWidget(CSpinEdit9, row++, 2);

    auto* leds = named(new QGroupBox, "PanelLeds");
    auto* lg = new QGridLayout(leds);
    // Both LED lists share these items, so a given index means the same state for red and green.
    const QStringList ledItems = {QStringLiteral("OFF"), QStringLiteral("ON"), QStringLiteral("Flashing"),
                                  QStringLiteral("As beeper")};
    ComboBox4 = list("ComboBox4", ledItems);
    ComboBox5 = list("ComboBox5", ledItems);
    ComboBox7 = list("ComboBox7", {QStringLiteral("OFF"), QStringLiteral("single"), QStringLiteral("twice"),
                                   QStringLiteral("single long")});
    ComboBox6 = list("ComboBox6", {QStringLiteral("As shown"), QStringLiteral("Default")});
    lg->addWidget(new QLabel(QStringLiteral("Red LED")), 0, 0);
    lg->addWidget(ComboBox4, 0, 1);
    lg->addWidget(new QLabel(QStringLiteral("Green LED")), 0, 2);
    lg->addWidget(ComboBox5, 0, 3);
    lg->addWidget(new QLabel(QStringLiteral("Buzzer")), 1, 0);
    lg->addWidget(ComboBox7, 1, 1);
    lg->addWidget(new QLabel(QStringLiteral("Common")), 1, 2);
    lg->addWidget(ComboBox6, 1, 3);
    auto* ledUpdate = button("Button16", "LED, Buzzer update");
    lg->addWidget(ledUpdate, 2, 0, 1, 4);
    connect(ledUpdate, &QPushButton::clicked, this, &TCommonPanel::Button16Click);
    // activated fires only when the user picks an entry, not on setCurrentIndex. Choosing from any
    // of the four lists therefore sends the update straight away, the same as the button does.
    for (QComboBox* c : {ComboBox4, ComboBox5, ComboBox6, ComboBox7})
        connect(c, &QComboBox::activated, this, &TCommonPanel::Button16Click);
    ig->addWidget(leds, row, 0, 1, 3);
    // Stretching the row below the LED box pushes spare height under it instead of spreading the
    // rows apart.
    ig->setRowStretch(row + 1, 1);
    h->addWidget(info, 1);

    auto* params = named(new QGroupBox(QStringLiteral("Reader Parameters")), "GroupReaderParameters");
    auto* pg = new QGridLayout(params);
    QStringList names;
    // The list follows kReaderParameters entry for entry, so a list position is also a table
    // index; Button5Click and Button8Click both rely on this.
    for (const auto& p : kReaderParameters)
        names << QString::fromLatin1(p.name);
    Reader_Parameter = list("Reader_Parameter", names);
    auto* read = button("Button5", "Read");
    auto* write = button("Button8", "Write");
    connect(read, &QPushButton::clicked, this, &TCommonPanel::Button5Click);
    connect(write, &QPushButton::clicked, this, &TCommonPanel::Button8Click);
    pg->addWidget(Reader_Parameter, 0, 0);
    pg->addWidget(read, 0, 1);
    pg->addWidget(write, 0, 2);
    QStringList rates;
    // The speed list shows the kSpeedRates values in table order, so its index is what gets
    // written and what a read selects.
    for (auto r : link::protocol::kSpeedRates)
        rates << QString::number(r);
    Reader_ParamSpeed = list("Reader_ParamSpeed", rates);
    Reader_ParamCF = field("Reader_ParamCF");
    Reader_ParamSF = field("Reader_ParamSF");
    Reader_ParamG = field("Reader_ParamG");
    Reader_ParamA = field("Reader_ParamA");
    const std::pair<const char*, QWidget*> rowsOfParams[] = {
        {"UART Speed", Reader_ParamSpeed}, {"Common Flags", Reader_ParamCF}, {"Special Flags", Reader_ParamSF},
        {"Guarantee", Reader_ParamG},      {"Authorise", Reader_ParamA},
    };
    // Row 0 holds the parameter selector and its buttons, so the value rows start at 1.
    row = 1;
    for (const auto& [label, w] : rowsOfParams) {
        pg->addWidget(new QLabel(u8(label)), row, 0);
        pg->addWidget(w, row++, 1, 1, 2);
    }
    auto* memo = helpMemo(
        "MemoReaderParameters",
        {"1) Это параметры из считывателя. Они не имеют никакого ", "отношения к настройкам порта этой программы.",
         "2) В считывателях с \"Device revision\" 00.00.11.08 была ошибка ",
         "при чтении Guarantee Date. Младшие 3 байта не передаются (по ",
         "протоколу 6 байт, реально приходит 3). Это не принципиально, ", "т.к. они все равно не значащие."});
    pg->addWidget(memo, row, 0, 1, 3);
    pg->setRowStretch(row, 1);
    h->addWidget(params, 1);
}

// Only the Authorise field comes from the loaded settings; the other parameter fields stay empty
// until a read.
void TCommonPanel::applySettings(const LoadedSettings& settings)
{
    Reader_ParamA->setText(u8(settings.eepGPass));
}

void TCommonPanel::showAnswer(std::uint8_t, const AnswerDisplay& d)
{
    // Every other kind of answer is ignored here, and the command code is not used.
    if (d.kind != AnswerDisplay::ReaderInfo)
        return;
    R_Type->setText(u8(d.info.name));
    R_Ident->setText(u8(d.info.ident));
    R_Version->setText(u8(d.info.revision));
    R_ProtocolVersion->setText(u8(d.info.protocol));
    R_Number->setText(u8(d.info.number));
    R_Flags->setText(u8(d.info.flags));
}

// Any id other than common flags, special flags or authorise falls through to the Guarantee field,
// and so would the speed id. Both callers therefore test for paramSpeed before calling this.
QLineEdit* TCommonPanel::valueField(std::uint8_t id) const
{
    switch (id) {
    case link::protocol::paramCommonFlags: return Reader_ParamCF;
    case link::protocol::paramSpecialFlags: return Reader_ParamSF;
    case link::protocol::paramAuthorise: return Reader_ParamA;
    default: return Reader_ParamG;
    }
}

void TCommonPanel::Reader_GetInfoClick()
{
    // A nonzero result clears all six read-outs, so data from an earlier reader is not left
    // showing. On zero they keep their text until showAnswer fills them.
    if (model_.getInfo() != 0)
        for (QLineEdit* f : {R_Type, R_Ident, R_Version, R_ProtocolVersion, R_Number, R_Flags})
            f->clear();
}

void TCommonPanel::Button5Click()
{
    // An empty result leaves every field as it was.
    const auto value = model_.readParameter(parameterIndex());
    if (!value)
        return;
    const std::uint8_t id = kReaderParameters[parameterIndex()].id;
    // The speed answer selects a speed-list entry by speedIndex; any other answer's text goes into
    // the field valueField picks for the id.
    if (id == link::protocol::paramSpeed)
        Reader_ParamSpeed->setCurrentIndex(value->speedIndex);
    else
        valueField(id)->setText(u8(value->text));
}

void TCommonPanel::Button8Click()
{
    const std::uint8_t id = kReaderParameters[parameterIndex()].id;
    // The speed is written as the speed-list index, so no text is read for it.
    const std::string text = id == link::protocol::paramSpeed ? std::string() : valueField(id)->text().toStdString();
    // Only NoSpeed and BadValue produce a warning; Sent needs nothing further here.
    switch (model_.writeParameter(parameterIndex(), Reader_ParamSpeed->currentIndex(), text).status) {
    case ReaderModel::ParameterWrite::NoSpeed:
        showMessage(this, QStringLiteral("Select UART Speed!"), BoxIcon::Warning);
        break;
    case ReaderModel::ParameterWrite::BadValue:
        showMessage(this, QStringLiteral("Retype data!"), BoxIcon::Warning);
        break;
    case ReaderModel::ParameterWrite::Sent: break;
    }
}

void TCommonPanel::Button16Click()
{
    // Green (ComboBox5) is passed before red (ComboBox4), the reverse of their order on screen.
    // Each value is a list index, for example 2 for "Flashing" or 3 for "single long".
    model_.setLedsAndBuzzer(ComboBox5->currentIndex(), ComboBox4->currentIndex(), ComboBox7->currentIndex(),
                            ComboBox6->currentIndex());
}

}  // namespace zelk::terminal::ui

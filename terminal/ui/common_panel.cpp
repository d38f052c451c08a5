// "Common" tab: reader information, LEDs and buzzer, device address, reader parameters; and
// the field and power buttons and timing read-outs under the tabs.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "zelk/terminal/hex_text.h"
#include "zelk/terminal/reader_model.h"
#include "main_window.h"
#include "prompter.h"

namespace zelk::terminal::ui {

QWidget* TMainWindow::buildCommonTab()
{
    auto* page = named(new QWidget, "TabCommon");
    auto* h = new QHBoxLayout(page);

    auto* info = named(new QGroupBox(QStringLiteral("Reader Info")), "GroupReaderInfo");
    auto* ig = new QGridLayout(info);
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
    connect(getInfo, &QPushButton::clicked, this, &TMainWindow::Reader_GetInfoClick);
    ig->addWidget(getInfo, row, 0);
    ig->addWidget(new QLabel(QStringLiteral("Address:")), row, 1, Qt::AlignRight);
    CSpinEdit9 = spin("CSpinEdit9", 0, 255, 127);
    ig->addWidget(CSpinEdit9, row++, 2);

    auto* leds = named(new QGroupBox, "PanelLeds");
    auto* lg = new QGridLayout(leds);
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
    connect(ledUpdate, &QPushButton::clicked, this, &TMainWindow::Button16Click);
    for (QComboBox* c : {ComboBox4, ComboBox5, ComboBox6, ComboBox7})
        connect(c, &QComboBox::activated, this, &TMainWindow::Button16Click);
    ig->addWidget(leds, row, 0, 1, 3);
    ig->setRowStretch(row + 1, 1);
    h->addWidget(info, 1);

    auto* params = named(new QGroupBox(QStringLiteral("Reader Parameters")), "GroupReaderParameters");
    auto* pg = new QGridLayout(params);
    QStringList names;
    for (const auto& p : kReaderParameters)
        names << QString::fromLatin1(p.name);
    Reader_Parameter = list("Reader_Parameter", names);
    auto* read = button("Button5", "Read");
    auto* write = button("Button8", "Write");
    connect(read, &QPushButton::clicked, this, &TMainWindow::Button5Click);
    connect(write, &QPushButton::clicked, this, &TMainWindow::Button8Click);
    pg->addWidget(Reader_Parameter, 0, 0);
    pg->addWidget(read, 0, 1);
    pg->addWidget(write, 0, 2);
    QStringList rates;
    for (auto r : kSpeedRates)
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
    row = 1;
    for (const auto& [label, w] : rowsOfParams) {
        pg->addWidget(new QLabel(u8(label)), row, 0);
        pg->addWidget(w, row++, 1, 1, 2);
    }
    auto* memo = helpMemo("MemoReaderParameters",
                          {"1) Это параметры из считывателя. Они не имеют никакого ",
                           "отношения к настройкам порта этой программы.",
                           "2) В считывателях с \"Device revision\" 00.00.11.08 была ошибка ",
                           "при чтении Guarantee Date. Младшие 3 байта не передаются (по ",
                           "протоколу 6 байт, реально приходит 3). Это не принципиально, ",
                           "т.к. они все равно не значащие."});
    pg->addWidget(memo, row, 0, 1, 3);
    pg->setRowStretch(row, 1);
    h->addWidget(params, 1);
    return page;
}

void TMainWindow::Reader_GetInfoClick()
{
    if (ExecCommand(0x00) != 0)
        for (QLineEdit* f : {R_Type, R_Ident, R_Version, R_ProtocolVersion, R_Number, R_Flags})
            f->clear();
}

void TMainWindow::Button5Click()
{
    const auto& param = kReaderParameters[static_cast<std::size_t>(Reader_Parameter->currentIndex())];
    exchange_.TxData[0] = param.id;
    if (ExecCommand(0x02) != 0)
        return;
    const auto& rx = exchange_.RxData;
    switch (param.id) {
    case 0x02: {
        const int code = rx[0];
        Reader_ParamSpeed->setCurrentIndex(code >= 3 && code <= 10 ? code - 3 : -1);
        break;
    }
    case 0x06:
        Reader_ParamCF->setText(QString::fromStdString(hexWithTrailingBlanks(rx.data(), 1)));
        break;
    case 0x82:
        Reader_ParamSF->setText(QString::fromStdString(hexWithTrailingBlanks(rx.data(), 1)));
        break;
    case 0x80:
        Reader_ParamA->setText(QString::fromStdString(StrToHex(rx.data(), 8)));
        break;
    case 0x81:
        Reader_ParamG->setText(QString::fromStdString(StrToHex(rx.data(), 6)));
        break;
    }
}

void TMainWindow::Button8Click()
{
    const auto& param = kReaderParameters[static_cast<std::size_t>(Reader_Parameter->currentIndex())];
    auto& tx = exchange_.TxData;
    tx[0] = param.id;
    if (param.id == 0x02) {
        // After a "Read" of a code outside the list no speed is selected, and there is none to send.
        if (Reader_ParamSpeed->currentIndex() < 0) {
            prompter().warning(this, QStringLiteral("Select UART Speed!"));
            return;
        }
        tx[1] = static_cast<std::uint8_t>(Reader_ParamSpeed->currentIndex() + 3);
    } else {
        QLineEdit* f = param.id == 0x06 ? Reader_ParamCF : param.id == 0x82 ? Reader_ParamSF
                       : param.id == 0x80 ? Reader_ParamA : Reader_ParamG;
        if (ParseHexBytes(f->text().toStdString(), tx.data() + 1, static_cast<std::size_t>(param.length)) !=
            ParseResult::Ok) {
            prompter().warning(this, QStringLiteral("Retype data!"));
            return;
        }
    }
    exchange_.TxLen = 1 + param.length;
    ExecCommand(0x01);
}

void TMainWindow::Button16Click()
{
    exchange_.TxData[0] = ledBuzzerByte(ComboBox5->currentIndex(), ComboBox4->currentIndex(),
                                        ComboBox7->currentIndex(), ComboBox6->currentIndex());
    ExecCommand(0x21);
}

void TMainWindow::Button13Click()
{
    if (const auto b = resetFieldByte(ComboBox8->currentIndex())) {
        exchange_.TxData[0] = *b;
        ExecCommand(0x82);
    } else {
        ExecCommand(0x22);
    }
}

void TMainWindow::Button14Click()
{
    ExecCommand(0x23);
}

void TMainWindow::Button15Click()
{
    ExecCommand(0x03);
}

void TMainWindow::readTiming(std::uint8_t parameter, QLineEdit* f)
{
    exchange_.TxData[0] = parameter;
    if (ExecCommand(0x02) == 0 && exchange_.RxLen >= 4) {
        const auto& rx = exchange_.RxData;
        const auto v = static_cast<std::int32_t>(rx[0] | rx[1] << 8 | rx[2] << 16 | static_cast<std::uint32_t>(rx[3]) << 24);
        f->setText(QString::number(v));
    } else {
        f->setText(QStringLiteral("0"));
    }
}

void TMainWindow::Button33Click()
{
    readTiming(0x24, Edit42);
}

void TMainWindow::Button34Click()
{
    readTiming(0x25, Edit45);
}

void TMainWindow::Button35Click()
{
    readTiming(0x26, Edit50);
}

}  // namespace zelk::terminal::ui

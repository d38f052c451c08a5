/*
 * Dialog for choosing how the terminal reaches the reader: a local COM port with a speed, or TCP
 * or UDP over the network, plus three time-outs in milliseconds. The constructor loads a
 * ComSetupForm from the Reg store together with the scanned free COM ports, and every widget
 * starts from that form. On OK the form is copied, overwritten from the widgets and passed to
 * saveComSetupForm. The dialog closes only when no error comes back. A protocol warning raised
 * during loading is shown once, when the dialog first appears.
 */
#include "terminal/ui/com_setup_dialog.h"

#include <QGridLayout>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "terminal/ui/widgets.h"
#include "zelk/platform/serial_port.h"
#include "zelk/widgets/prompter.h"

namespace zelk::terminal::ui {

TComSetupDialog::TComSetupDialog(const Reg& reg, QWidget* parent) : QDialog(parent), reg_(reg)
{
    setObjectName(QStringLiteral("ComSetupDialog"));
    setWindowTitle(u8("Настройка порта"));
    setFixedSize(468, 340);
    // Free ports are scanned only here, so a port freed or taken while the dialog is open is not
    // reflected until a new dialog is built.
    form_ = loadComSetupForm(reg_, platform::scanFreeComPorts());

    auto* v = new QVBoxLayout(this);
    auto* method = named(new QGroupBox(u8("Метод доступа к устройству")), "GroupAccessMethod");
    auto* mg = new QGridLayout(method);
    rbCOM = named(new QRadioButton(u8("Локальный COM-порт")), "rbCOM");
    rbLAN = named(new QRadioButton(u8("Локальная сеть или интернет")), "rbLAN");
    (form_.lan ? rbLAN : rbCOM)->setChecked(true);
    QStringList ports;
    for (const auto& p : form_.ports)
        ports << QString::fromStdString(p);
    cbPort = list("cbPort", ports);
    cbPort->setCurrentIndex(form_.portIndex);
    QStringList bauds;
    for (const auto& b : form_.bauds)
        bauds << QString::fromStdString(b);
    cbBaud = list("cbBaud", bauds);
    cbBaud->setCurrentIndex(form_.baudIndex);
    cbIPProto = list("cbIPProto", {QStringLiteral("TCP"), QStringLiteral("UDP")});
    cbIPProto->setCurrentIndex(form_.protoIndex);
    edIPAddr = field("edIPAddr");
    edIPAddr->setText(QString::fromStdString(form_.ipAddr));
    edIPPort = field("edIPPort");
    edIPPort->setText(QString::fromStdString(form_.ipPort));

    // The COM settings fill columns 0 and 1 and the network settings fill columns 2 and 3, with
    // each radio button spanning its pair.
    mg->addWidget(rbCOM, 0, 0, 1, 2);
    mg->addWidget(new QLabel(u8("Порт")), 1, 0);
    mg->addWidget(cbPort, 1, 1);
    mg->addWidget(new QLabel(u8("Скорость обмена")), 2, 0);
    mg->addWidget(cbBaud, 2, 1);
    mg->addWidget(rbLAN, 0, 2, 1, 2);
    mg->addWidget(new QLabel(u8("Протокол")), 1, 2);
    mg->addWidget(cbIPProto, 1, 3);
    mg->addWidget(new QLabel(u8("IP адрес")), 2, 2);
    mg->addWidget(edIPAddr, 2, 3);
    mg->addWidget(new QLabel(u8("Порт")), 3, 2);
    mg->addWidget(edIPPort, 3, 3);
    v->addWidget(method);

    auto* timeouts = named(new QGroupBox(u8("Таймауты")), "GroupTimeouts");
    auto* tg = new QGridLayout(timeouts);
    edTimeout1 = field("edTimeout1");
    edTimeout2 = field("edTimeout2");
    edTimeout3 = field("edTimeout3");
    edTimeout1->setText(QString::fromStdString(form_.timeout1));
    edTimeout2->setText(QString::fromStdString(form_.timeout2));
    edTimeout3->setText(QString::fromStdString(form_.timeout3));
    tg->addWidget(new QLabel(u8("Время ожидания ответа, мс")), 0, 0);
    tg->addWidget(edTimeout1, 0, 1);
    tg->addWidget(new QLabel(u8("Интервал получения очередного символа, мс")), 1, 0);
    tg->addWidget(edTimeout2, 1, 1);
    tg->addWidget(new QLabel(u8("Ожидать доступности порта, мс")), 2, 0);
    tg->addWidget(edTimeout3, 2, 1);
    v->addWidget(timeouts);

    // Only digits can be typed into the port and time-out fields.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    // The address field gets no validator because it holds dots. The pattern allows an empty
    // entry, so empty values still reach saveComSetupForm.
    for (QLineEdit* e : {edIPPort, edTimeout1, edTimeout2, edTimeout3})
        e->setValidator(digits);

    auto* box = okCancelButtons(this, &TComSetupDialog::OkBtnClick);
    v->addStretch(1);
    v->addWidget(box);
}

void TComSetupDialog::showEvent(QShowEvent* e)
{
    // The base handler runs first, so the dialog is on screen before the message box opens over
    // it. warned_ stops the warning from repeating if the dialog is hidden and shown again.
    QDialog::showEvent(e);
    if (form_.protoWarning && !warned_) {
        warned_ = true;
        showMessage(this, u8("Некорректно задан IP протокол."), BoxIcon::Information);
    }
}

void TComSetupDialog::OkBtnClick()
{
    // Starting from a copy keeps the parts of the form the dialog does not edit, such as the port
    // and baud lists, and leaves form_ unchanged if saving fails.
    ComSetupForm f = form_;
    f.lan = rbLAN->isChecked();
    f.portIndex = cbPort->currentIndex();
    f.baudIndex = cbBaud->currentIndex();
    f.protoIndex = cbIPProto->currentIndex();
    f.ipAddr = edIPAddr->text().toStdString();
    f.ipPort = edIPPort->text().toStdString();
    f.timeout1 = edTimeout1->text().toStdString();
    f.timeout2 = edTimeout2->text().toStdString();
    f.timeout3 = edTimeout3->text().toStdString();
    // A set result carries the error text; the dialog then stays open with the user's entries
    // intact.
    if (const auto error = saveComSetupForm(reg_, f)) {
        showMessage(this, QString::fromStdString(*error), BoxIcon::Error);
        return;
    }
    accept();
}

}  // namespace zelk::terminal::ui

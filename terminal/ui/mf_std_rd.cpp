/*
 * A modal dialog that reads a whole Mifare card and lists the result. The constructor lays out a
 * fixed-width listing memo beside a column of controls: a Read button, an editable key-text list
 * and the "Block 0" and "Trailer" boxes. Button1Click turns those three inputs into a request
 * through CardDumpModel::request. When the request is valid it hands it to the model, which was
 * built from the exchange and loop passed in, and prints every returned line.
 */
#include "terminal/ui/mf_std_rd.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "terminal/ui/widgets.h"
#include "zelk/widgets/prompter.h"

namespace zelk::terminal::ui {

TMfStdRd::TMfStdRd(CommandExchange& exchange, TicketLoop& loop, QWidget* parent)
    : QDialog(parent), model_(exchange, loop)
{
    setObjectName(QStringLiteral("MfStdRd"));
    setWindowTitle(QStringLiteral("Mifare card"));
    setFixedSize(401, 595);
    auto* h = new QHBoxLayout(this);
    // The listing takes 289 of the 401 pixels; the controls share what is left.
    h->setContentsMargins(4, 4, 4, 4);
    h->setSpacing(4);
    Memo1 = named(new QPlainTextEdit, "Memo1");
    Memo1->setFixedWidth(289);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A 4K card's listing is far taller than the window.
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The listing font is two points smaller than the system fixed font but never below 6: 9
    // becomes 7 and 7 becomes 6. If the font is sized in pixels, pointSize() is -1, and this also
    // gives 6.
    fixed.setPointSize(std::max(6, fixed.pointSize() - 2));
    Memo1->setFont(fixed);
    h->addWidget(Memo1);
    auto* v = new QVBoxLayout;
    auto* read = button("Button1", "Read");
    connect(read, &QPushButton::clicked, this, &TMfStdRd::Button1Click);
    // These five texts are only presets. Because the list is editable, any typed text reaches
    // CardDumpModel::request, which alone decides whether the text is valid.
    ComboBox1 = list("ComboBox1", {QStringLiteral("FF 00 00 00 00"), QStringLiteral("FF FF 00 00 00"),
                                   QStringLiteral("FF FF FF 00 00"), QStringLiteral("FF FF FF FF 00"),
                                   QStringLiteral("FF FF FF FF FF")});
    ComboBox1->setEditable(true);
    // With a minimum contents length of 6, the list stays narrow in the controls column instead of
    // growing to fit its longest item.
    ComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ComboBox1->setMinimumContentsLength(6);
    CheckBox1 = named(new QCheckBox(QStringLiteral("Block 0")), "CheckBox1");
    CheckBox2 = named(new QCheckBox(QStringLiteral("Trailer")), "CheckBox2");
    for (QWidget* w : {static_cast<QWidget*>(read), static_cast<QWidget*>(ComboBox1), static_cast<QWidget*>(CheckBox1),
                       static_cast<QWidget*>(CheckBox2)})
        v->addWidget(w);
    v->addStretch(1);
    h->addLayout(v);
}

void TMfStdRd::Button1Click()
{
    // The request is empty when the typed text or the options did not parse. In that case nothing
    // is read and the current listing stays as it is.
    const auto request =
        CardDumpModel::request(ComboBox1->currentText().toStdString(), CheckBox1->isChecked(), CheckBox2->isChecked());
    if (!request) {
        showMessage(this, QStringLiteral("Retype value!"), BoxIcon::Warning);
        return;
    }
    // Setting the text replaces any earlier listing. The model's lines are then appended below it,
    // in the order read() returns them, and "End reading" closes the list.
    Memo1->setPlainText(QStringLiteral("Reading..."));
    for (const auto& line : model_.read(*request))
        Memo1->appendPlainText(u8(line));
    Memo1->appendPlainText(QStringLiteral("End reading"));
}

}  // namespace zelk::terminal::ui

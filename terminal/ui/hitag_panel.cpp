/*
 * Builds a four-row grid in which each row pairs an editable preset list with an answer field, and
 * one "TRX" button sends the four texts plus the continuation check box to the HiTAG model. The
 * constructor assigns the member pointers through a table that holds their addresses.
 * Button36Click runs the model synchronously, copies its four result fields back in row order and
 * warns when the model reports a bad line.
 */
#include "terminal/ui/hitag_panel.h"

#include <QGridLayout>

#include "zelk/widgets/prompter.h"

namespace zelk::terminal::ui {

namespace {

// Turns a fixed array of C strings into a QStringList; N is deduced from the array, so each preset
// table needs no separate count.
template <std::size_t N>
QStringList presets(const char* const (&items)[N])
{
    QStringList l;
    for (const char* i : items)
        l << QString::fromLatin1(i);
    return l;
}

}  // namespace

THitagPanel::THitagPanel(CommandExchange& exchange, QWidget* parent)
    : TPanel(exchange, "TabHiTAGRW", parent), model_(exchange)
{
    auto* g = new QGridLayout(this);
    CheckBox13 = named(new QCheckBox, "CheckBox13");
    // Each entry holds the addresses of the member pointers, so the loop below assigns
    // ComboBox14..17 and Edit52..56 in place.
    struct Line {
        const char* caption;
        QComboBox** list;
        const char* listName;
        QStringList items;
        QLineEdit** result;
        const char* resultName;
    };
    const Line lines[] = {
        {"UID request:", &ComboBox14, "ComboBox14", presets(kHitagUidPresets), &Edit52, "Edit52"},
        {"Select:", &ComboBox15, "ComboBox15", presets(kHitagSelectPresets), &Edit54, "Edit54"},
        {"Command:", &ComboBox16, "ComboBox16", presets(kHitagCommandPresets), &Edit55, "Edit55"},
        {"Com continue:", &ComboBox17, "ComboBox17", presets(kHitagContinuePresets), &Edit56, "Edit56"},
    };
    int row = 0;
    for (const Line& l : lines) {
        // The continuation check box goes into column 0 of the fourth row (index 3) only, beside
        // "Com continue:".
        if (row == 3)
            g->addWidget(CheckBox13, row, 0);
        g->addWidget(new QLabel(u8(l.caption)), row, 1);
        *l.list = list(l.listName, l.items);
        (*l.list)->setEditable(true);
        (*l.list)->setMinimumWidth(340);
        g->addWidget(*l.list, row, 2);
        *l.result = field(l.resultName, true);
        g->addWidget(*l.result, row, 3);
        ++row;
    }
    auto* b36 = button("Button36", "TRX");
    connect(b36, &QPushButton::clicked, this, &THitagPanel::Button36Click);
    g->addWidget(b36, row, 2, Qt::AlignLeft);
    g->setColumnStretch(2, 2);
    g->setColumnStretch(3, 3);
    g->setRowStretch(row + 1, 1);
}

void THitagPanel::Button36Click()
{
    for (QLineEdit* e : {Edit52, Edit54, Edit55, Edit56})
        e->clear();
    const HitagModel::Lines lines{ComboBox14->currentText().toStdString(), ComboBox15->currentText().toStdString(),
                                  ComboBox16->currentText().toStdString(), ComboBox17->currentText().toStdString(),
                                  CheckBox13->isChecked()};
    const HitagModel::Result r = model_.run(lines);
    // Same order as the rows: fields[i] receives r.fields[i], so the second result lands in Edit54
    // beside "Select:".
    QLineEdit* fields[] = {Edit52, Edit54, Edit55, Edit56};
    for (int i = 0; i < 4; ++i)
        fields[i]->setText(u8(r.fields[static_cast<std::size_t>(i)]));
    // All four answers are written even when badLine is set; the warning comes after them.
    if (r.badLine)
        showMessage(this, QStringLiteral("Retype command!"), BoxIcon::Warning);
}

}  // namespace zelk::terminal::ui

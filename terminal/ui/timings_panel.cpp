/*
 * Lays out three timing rows from one table, each row a line edit with Rd and Wr buttons. Each
 * slot pairs its row's field with a protocol parameter and calls read or write. Those calls go
 * through a TimingsModel built on the panel's exchange.
 */
#include "terminal/ui/timings_panel.h"

#include <QGridLayout>

#include "zelk/widgets/prompter.h"

namespace zelk::terminal::ui {

namespace protocol = link::protocol;

TTimingsPanel::TTimingsPanel(CommandExchange& exchange, QWidget* parent)
    : TPanel(exchange, "TabTimings", parent), model_(exchange)
{
    auto* g = new QGridLayout(this);
    // Pointers to the member field and to the member slots let one loop create, name and wire
    // every row. A new row needs a field, two slots and an entry in this table.
    struct Row {
        const char* caption;
        QLineEdit** field;
        const char *fieldName, *readName, *writeName;
        void (TTimingsPanel::*readSlot)();
        void (TTimingsPanel::*writeSlot)();
    };
    const Row rows[] = {
        {"SFG Time", &Edit37, "Edit37", "Button27", "Button28", &TTimingsPanel::Button27Click,
         &TTimingsPanel::Button28Click},
        {"SFG Time Reset RF", &Edit40, "Edit40", "Button29", "Button30", &TTimingsPanel::Button29Click,
         &TTimingsPanel::Button30Click},
        {"FW Time", &Edit41, "Edit41", "Button31", "Button32", &TTimingsPanel::Button31Click,
         &TTimingsPanel::Button32Click},
    };
    int r = 0;
    for (const Row& row : rows) {
        g->addWidget(new QLabel(u8(row.caption)), r, 0);
        *row.field = field(row.fieldName);
        g->addWidget(*row.field, r, 1);
        auto* rd = button(row.readName, "Rd");
        auto* wr = button(row.writeName, "Wr");
        connect(rd, &QPushButton::clicked, this, row.readSlot);
        connect(wr, &QPushButton::clicked, this, row.writeSlot);
        g->addWidget(rd, r, 2);
        g->addWidget(wr, r, 3);
        ++r;
    }
    // Stretching the column and the row just past the grid keeps the rows packed at the top left.
    g->setColumnStretch(4, 1);
    g->setRowStretch(r, 1);
}

void TTimingsPanel::read(QLineEdit* f, std::uint8_t parameter)
{
    // The field shows exactly the text that readTiming returns.
    f->setText(u8(model_.readTiming(parameter)));
}

void TTimingsPanel::write(QLineEdit* f, std::uint8_t parameter)
{
    // Only BadValue raises a warning; every other write outcome shows nothing.
    if (model_.writeTiming(parameter, f->text().toStdString()) == TimingsModel::Write::BadValue)
        showMessage(this, QStringLiteral("Retype value!"), BoxIcon::Warning);
}

void TTimingsPanel::Button27Click()
{
    read(Edit37, protocol::paramSfgTime);
}

void TTimingsPanel::Button28Click()
{
    write(Edit37, protocol::paramSfgTime);
}

void TTimingsPanel::Button29Click()
{
    read(Edit40, protocol::paramSfgTimeResetRf);
}

void TTimingsPanel::Button30Click()
{
    write(Edit40, protocol::paramSfgTimeResetRf);
}

void TTimingsPanel::Button31Click()
{
    read(Edit41, protocol::paramFwTime);
}

void TTimingsPanel::Button32Click()
{
    write(Edit41, protocol::paramFwTime);
}

}  // namespace zelk::terminal::ui

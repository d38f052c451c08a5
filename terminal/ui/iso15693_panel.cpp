#include "iso15693_panel.h"

#include <QGridLayout>
#include <QVBoxLayout>

namespace zelk::terminal::ui {

TIso15693Panel::TIso15693Panel(CommandExchange& exchange, QWidget* parent) : TPanel(exchange, "TabISO15693", parent)
{
    auto* v = new QVBoxLayout(this);
    auto* g = named(new QGroupBox(QStringLiteral("Answer")), "GroupAnswer");
    auto* grid = new QGridLayout(g);
    struct Readout {
        const char* label;
        QLineEdit** field;
        const char* name;
    };
    const Readout readouts[] = {{"Collision", &Edit36, "Edit36"},
                                {"RX Flags", &Edit35, "Edit35"},
                                {"RX Error", &Edit34, "Edit34"},
                                {"RX Data", &Edit33, "Edit33"}};
    int row = 0;
    for (const auto& r : readouts) {
        grid->addWidget(new QLabel(u8(r.label)), row, 0);
        *r.field = field(r.name, true);
        grid->addWidget(*r.field, row++, 1);
    }
    v->addWidget(g);
    v->addStretch(1);
}

void TIso15693Panel::showAnswer(std::uint8_t, const AnswerDisplay& d)
{
    if (d.kind != AnswerDisplay::Default)
        return;
    Edit36->setText(u8(d.fields.collision));
    Edit35->setText(u8(d.fields.rxFlags));
    Edit34->setText(u8(d.fields.rxError));
    Edit33->setText(u8(d.fields.rxData));
}

}  // namespace zelk::terminal::ui

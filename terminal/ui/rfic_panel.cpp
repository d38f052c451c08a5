#include "rfic_panel.h"

#include <QVBoxLayout>

namespace zelk::terminal::ui {

TRficPanel::TRficPanel(CommandExchange& exchange, QWidget* parent) : TPanel(exchange, "TabRFICSetup", parent)
{
    auto* v = new QVBoxLayout(this);
    ReaderICSetupGroup = named(new QGroupBox(QStringLiteral("Reader IC setup")), "ReaderICSetupGroup");
    new QVBoxLayout(ReaderICSetupGroup);
    v->addWidget(ReaderICSetupGroup);
    v->addStretch(1);
    // Hidden and disabled until the access code opens it.
    ReaderICSetupGroup->setVisible(false);
    ReaderICSetupGroup->setEnabled(false);
}

void TRficPanel::applySettings(const LoadedSettings& settings)
{
    ReaderICSetupGroup->setVisible(settings.access.rfic);
    ReaderICSetupGroup->setEnabled(settings.access.rfic);
}

}  // namespace zelk::terminal::ui

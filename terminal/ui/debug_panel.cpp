#include "debug_panel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace zelk::terminal::ui {

TDebugPanel::TDebugPanel(CommandExchange& exchange, TicketLoop& loop, const Reg& settings, QWidget* parent)
    : TPanel(exchange, "TabDebugMifare", parent), loop_(loop), settings_(settings)
{
    auto* v = new QVBoxLayout(this);
    DebugGroup = named(new QGroupBox(QStringLiteral("Debug")), "DebugGroup");
    auto* dg = new QHBoxLayout(DebugGroup);
    dg->addWidget(new QLabel(QStringLiteral("Pass")));
    Edit49 = field("Edit49");
    dg->addWidget(Edit49);
    Memo27 = named(new QPlainTextEdit, "Memo27");
    // The notes are kept when they lose the focus.
    Memo27->installEventFilter(this);
    dg->addWidget(Memo27, 1);
    v->addWidget(DebugGroup);
    v->addStretch(1);
    // Hidden and disabled until the access code opens it.
    DebugGroup->setVisible(false);
    DebugGroup->setEnabled(false);
}

void TDebugPanel::applySettings(const LoadedSettings& settings)
{
    Edit49->setText(u8(settings.eepAutoUpdate));
    Memo27->clear();
    Memo27->appendPlainText(u8(settings.debugMemo));
    DebugGroup->setVisible(settings.access.debug);
    DebugGroup->setEnabled(settings.access.debug);
}

void TDebugPanel::Memo27Exit()
{
    saveDebugMemo(settings_, Memo27->toPlainText().toStdString());
}

bool TDebugPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Memo27 && event->type() == QEvent::FocusOut)
        Memo27Exit();
    return TPanel::eventFilter(watched, event);
}

}  // namespace zelk::terminal::ui

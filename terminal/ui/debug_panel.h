#pragma once
#include "panel.h"
#include "widgets.h"
#include "zelk/terminal/terminal_settings.h"
#include "zelk/terminal/ticket_loop.h"

namespace zelk::terminal::ui {

// "Debug Mifare": the ticket simulation loop and its notes, behind the second half of the
// service access code. Only the notes and the "Pass" field exist yet.
class TDebugPanel : public TPanel {
    Q_OBJECT
public:
    TDebugPanel(CommandExchange& exchange, TicketLoop& loop, const Reg& settings, QWidget* parent = nullptr);
    TicketLoop& loop() { return loop_; }
    // "Pass" and the notes from the settings; the group shows when the access code opens it.
    void applySettings(const LoadedSettings& settings);

public slots:
    void Memo27Exit();

public:
    QGroupBox* DebugGroup;
    QLineEdit* Edit49;  // "Pass"
    QPlainTextEdit* Memo27;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TicketLoop& loop_;
    const Reg& settings_;
};

}  // namespace zelk::terminal::ui

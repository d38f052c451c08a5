#pragma once
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include "terminal/ui/qt_timer.h"
#include "terminal/ui/widgets.h"
#include "zelk/terminal/command_exchange.h"
#include "zelk/terminal/terminal_settings.h"
#include "zelk/terminal/ticket_loop.h"

class QTabWidget;

namespace zelk::terminal::ui {

class TBottomPanel;
class TCommonPanel;
class TDebugPanel;
class THitagPanel;
class TIso14443APanel;
class TIso15693Panel;
class TLevel4Panel;
class TMfStdRd;
class TMifarePanel;
class TRficPanel;
class TTimingsPanel;

// The terminal's main window: menu, the tabs with their panels, the traffic memo, the status
// bar and the settings. It owns the one exchange every panel sends through and the ticket loop.
class TMainWindow : public QMainWindow {
    Q_OBJECT
public:
    TMainWindow(std::string settingsPath, ReaderLink& link, QWidget* parent = nullptr);
    ~TMainWindow() override;

    CommandExchange& exchange() { return exchange_; }
    TicketLoop& ticketLoop() { return loop_; }
    RficModel& rfic() { return rfic_; }
    const Reg& settings() const { return reg_; }
    // The card dump window that "Read all card" opens.
    void setDumpWindow(TMfStdRd* w);

    void LoadSettings();

public slots:
    // Menu
    void N2Click();  // "Выход"
    void ComSetupClick();
    void ProtocolSetupClick();
    void AboutClick();

private:
    void buildMenu();
    void addTraffic(const std::string& line);
    void flushTraffic();

    Reg reg_;
    ReaderLink& link_;
    CommandExchange exchange_;
    RficModel rfic_;
    QtTimer timer1_;
    TicketLoop loop_;
    // While the loop runs, traffic lines go into the memo in batches: a layout per line would
    // cost the loop more than its reader command.
    QStringList pendingTraffic_;
    QTimer trafficFlush_;

public:
    QTabWidget* PageControl1 = nullptr;
    QPlainTextEdit* Comms = nullptr;
    QLabel* statusPanels[3] = {};
    // The pages, in tab order, and the panel under the tabs.
    TCommonPanel* commonPanel = nullptr;
    TIso14443APanel* iso14443aPanel = nullptr;
    TMifarePanel* mifarePanel = nullptr;
    TLevel4Panel* level4Panel = nullptr;
    TTimingsPanel* timingsPanel = nullptr;
    TIso15693Panel* iso15693Panel = nullptr;
    THitagPanel* hitagPanel = nullptr;
    TDebugPanel* debugPanel = nullptr;
    TRficPanel* rficPanel = nullptr;
    TBottomPanel* bottomPanel = nullptr;
};

}  // namespace zelk::terminal::ui

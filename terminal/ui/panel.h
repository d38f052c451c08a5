#pragma once
#include <QWidget>

#include "zelk/terminal/command_exchange.h"

namespace zelk::terminal::ui {

// A page of the terminal: controls bound to a model in the core. Every page sends through the
// one exchange it is given, and sees every answer, whoever sent the command.
class TPanel : public QWidget {
    Q_OBJECT
public:
    ~TPanel() override;

protected:
    TPanel(CommandExchange& exchange, const char* objectName, QWidget* parent);
    // Fills in what an answer shows on this page; most pages show nothing.
    virtual void showAnswer(std::uint8_t code, const AnswerDisplay& display);

    CommandExchange& exchange_;

private:
    int listener_;
};

}  // namespace zelk::terminal::ui

#pragma once
#include "panel.h"
#include "widgets.h"

namespace zelk::terminal::ui {

// "ISO15693": for now the answer read-outs that several commands fill in.
class TIso15693Panel : public TPanel {
    Q_OBJECT
public:
    explicit TIso15693Panel(CommandExchange& exchange, QWidget* parent = nullptr);

public:
    QLineEdit *Edit33, *Edit34, *Edit35, *Edit36;  // "RX Data", "RX Error", "RX Flags", "Collision"

protected:
    void showAnswer(std::uint8_t code, const AnswerDisplay& display) override;
};

}  // namespace zelk::terminal::ui

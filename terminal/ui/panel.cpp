/*
 * Subscribes each page to every answer on the shared exchange and unsubscribes it with the stored
 * id when the page is destroyed, so the listener, which captures this, goes away with the page.
 */
#include "terminal/ui/panel.h"

namespace zelk::terminal::ui {

TPanel::TPanel(CommandExchange& exchange, const char* objectName, QWidget* parent)
    : QWidget(parent), exchange_(exchange)
{
    setObjectName(QString::fromLatin1(objectName));
    listener_ = exchange_.addAnswerListener(
        [this](std::uint8_t code, const AnswerDisplay& display) { showAnswer(code, display); });
}

TPanel::~TPanel()
{
    exchange_.removeAnswerListener(listener_);
}

void TPanel::showAnswer(std::uint8_t, const AnswerDisplay&) {}

}  // namespace zelk::terminal::ui

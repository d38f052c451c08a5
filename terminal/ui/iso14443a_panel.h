#pragma once
#include "terminal/ui/panel.h"
#include "terminal/ui/widgets.h"
#include "zelk/terminal/level3_model.h"

class QTabWidget;

namespace zelk::terminal::ui {

// "ISO14443A": the card at level 3, above the pages of its sub-tabs.
class TIso14443APanel : public TPanel {
    Q_OBJECT
public:
    explicit TIso14443APanel(CommandExchange& exchange, QWidget* parent = nullptr);
    Level3Model& model() { return model_; }

public slots:
    void Trm_FSelectClick();
    void Trm_WakeUpClick();
    void Trm_HaltClick();
    void Trm_ReSelClick();

public:
    QLineEdit *Card_ATQ, *Card_SAK, *Card_UIN;
    // The sub-tabs "Mifare", "Level 4", ...; the window adds their pages.
    QTabWidget* PageControlISO14443A;

protected:
    void showAnswer(std::uint8_t code, const AnswerDisplay& display) override;

private:
    Level3Model model_;
};

}  // namespace zelk::terminal::ui

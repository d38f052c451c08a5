#pragma once
#include "terminal/ui/panel.h"
#include "terminal/ui/widgets.h"
#include "zelk/terminal/reader_model.h"
#include "zelk/terminal/terminal_settings.h"

namespace zelk::terminal::ui {

// "Common": reader information, LEDs and buzzer, the device address, reader parameters.
class TCommonPanel : public TPanel {
    Q_OBJECT
public:
    explicit TCommonPanel(CommandExchange& exchange, QWidget* parent = nullptr);
    ReaderModel& model() { return model_; }
    // The stored "Authorise" value.
    void applySettings(const LoadedSettings& settings);

public slots:
    void Reader_GetInfoClick();
    void Button5Click();
    void Button8Click();
    void Button16Click();

public:
    QLineEdit *R_Type, *R_Ident, *R_Version, *R_ProtocolVersion, *R_Number, *R_Flags;
    QSpinBox* CSpinEdit9;
    QComboBox *ComboBox4, *ComboBox5, *ComboBox6, *ComboBox7;
    QComboBox *Reader_Parameter, *Reader_ParamSpeed;
    QLineEdit *Reader_ParamCF, *Reader_ParamSF, *Reader_ParamG, *Reader_ParamA;

protected:
    void showAnswer(std::uint8_t code, const AnswerDisplay& display) override;

private:
    // The text field of a parameter other than the speed.
    QLineEdit* valueField(std::uint8_t id) const;
    std::size_t parameterIndex() const { return static_cast<std::size_t>(Reader_Parameter->currentIndex()); }

    ReaderModel model_;
};

}  // namespace zelk::terminal::ui

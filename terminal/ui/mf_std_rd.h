#pragma once
#include <QDialog>

#include "zelk/terminal/card_dump_model.h"

class QCheckBox;
class QComboBox;
class QPlainTextEdit;

namespace zelk::terminal::ui {

// "Mifare card": reads a whole card with one command and lists it block by block.
class TMfStdRd : public QDialog {
    Q_OBJECT
public:
    // Sends through `exchange`; halts `loop` before the long answer.
    TMfStdRd(CommandExchange& exchange, TicketLoop& loop, QWidget* parent = nullptr);

public slots:
    void Button1Click();

public:
    QPlainTextEdit* Memo1;
    QComboBox* ComboBox1;
    QCheckBox *CheckBox1, *CheckBox2;  // "Block 0", "Trailer"

private:
    CardDumpModel model_;
};

}  // namespace zelk::terminal::ui

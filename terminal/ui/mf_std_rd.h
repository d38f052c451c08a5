#pragma once
#include <QDialog>

class QCheckBox;
class QComboBox;
class QPlainTextEdit;

namespace zelk::terminal::ui {

class TMainWindow;

// "Mifare card": reads a whole card with one command and lists it block by block.
class TMfStdRd : public QDialog {
    Q_OBJECT
public:
    explicit TMfStdRd(TMainWindow& main);

public slots:
    void Button1Click();

public:
    QPlainTextEdit* Memo1;
    QComboBox* ComboBox1;
    QCheckBox *CheckBox1, *CheckBox2;  // "Block 0", "Trailer"

private:
    TMainWindow& main_;
};

}  // namespace zelk::terminal::ui

#pragma once
// Refuses an edit whose text would not fit its record field in windows-1251 bytes (a Cyrillic
// letter is one byte there, two in UTF-8), or that holds a character the code page lacks.
#include <QValidator>

namespace zelk::hidsetup::ui {

class RecordTextValidator : public QValidator {
    Q_OBJECT
public:
    RecordTextValidator(std::size_t maxBytes, QObject* parent);
    State validate(QString& input, int& pos) const override;
    // The text as read from the reader is kept even when it holds bytes without a character.
    void setTextRead(const QString& text) { textRead_ = text; }

private:
    std::size_t maxBytes_;
    QString textRead_;
};

}  // namespace zelk::hidsetup::ui

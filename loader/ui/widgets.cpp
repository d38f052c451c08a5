#include "loader/ui/widgets.h"

namespace zelk::loader::ui {

QFont fixedFont(const char* family, qreal points)
{
    QFont font(QString::fromLatin1(family));
    font.setPointSizeF(points);
    font.setStyleHint(QFont::Monospace);
    return font;
}

void filterField(QLineEdit* field, std::size_t maxLen, bool (*allowed)(char))
{
    QObject::connect(field, &QLineEdit::textEdited, field, [field, maxLen, allowed](const QString& text) {
        // One character per UTF-16 unit, so that the caret's position means the same; the
        // fields take ASCII characters only.
        std::string plain;
        plain.reserve(static_cast<std::size_t>(text.size()));
        for (QChar c : text)
            plain += c.unicode() < 0x80 ? static_cast<char>(c.unicode()) : '\x01';
        const FilteredText f = filterText(plain, field->cursorPosition(), maxLen, allowed);
        if (!f.changed)
            return;
        // The field's text-changed signal tells its owner of the text as it now stands.
        field->setText(QString::fromLatin1(f.text.data(), static_cast<qsizetype>(f.text.size())));
        field->setCursorPosition(f.caret);
    });
}

}  // namespace zelk::loader::ui

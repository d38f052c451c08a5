/*
 * Turns the engine's message kinds into calls on the shared prompter. That covers message boxes,
 * the firmware open dialog and the warning when settings fail to save. It also turns the engine's
 * CR LF text into the toolkit's line breaks.
 */
#include "loader/ui/prompter.h"

namespace zelk::loader::ui {

namespace {

widgets::BoxIcon boxIcon(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::Error: return widgets::BoxIcon::Error;
    case MsgIcon::Warning: return widgets::BoxIcon::Warning;
    case MsgIcon::Question: return widgets::BoxIcon::Question;
    // Information, and any value outside the listed ones, fall through to the Information icon.
    case MsgIcon::Information: break;
    }
    return widgets::BoxIcon::Information;
}

}  // namespace

MsgAnswer showLoaderBox(QWidget* parent, const QString& text, const QString& caption, MsgIcon icon, MsgButtons buttons)
{
    // Any button set other than YesNo gets an OK-only box and always answers Ok.
    if (buttons != MsgButtons::YesNo) {
        prompter().showBox(parent, {text, caption, boxIcon(icon), widgets::BoxButtons::Ok});
        return MsgAnswer::Ok;
    }
    const auto answer = prompter().showBox(parent, {text, caption, boxIcon(icon), widgets::BoxButtons::YesNo});
    // Any answer other than Yes counts as No.
    return answer == widgets::BoxAnswer::Yes ? MsgAnswer::Yes : MsgAnswer::No;
}

QString openFirmwareDialog(QWidget* parent, const QString& dir)
{
    QStringList filters;
    for (const char* ext : {"hex", "d33", "cod"})
        filters << QString::fromUtf8("HEX файлы (*.%1)").arg(QLatin1String(ext));
    return prompter().openFile(parent, QString::fromUtf8("Открыть..."), dir, filters);
}

QString displayText(const std::string& text)
{
    QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Every CR is removed, not only those before an LF.
    s.remove(QLatin1Char('\r'));
    return s;
}

void reportSettingsFailure(QWidget* parent, StoredSettings& stored)
{
    // Nothing is shown when there is no unreported failure.
    if (const auto why = stored.unreportedFailure())
        showLoaderBox(parent, QStringLiteral("Не удалось сохранить настройки!\n") + displayText(*why),
                      QStringLiteral("Ошибка"), MsgIcon::Warning);
}

}  // namespace zelk::loader::ui

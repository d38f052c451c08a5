#include "prompter.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace zelk::loader::ui {

namespace {

QMessageBox::Icon boxIcon(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::Error: return QMessageBox::Critical;
    case MsgIcon::Warning: return QMessageBox::Warning;
    case MsgIcon::Question: return QMessageBox::Question;
    case MsgIcon::Information: break;
    }
    return QMessageBox::Information;
}

class ToolkitPrompter final : public Prompter {
public:
    MsgAnswer message(QWidget* parent, const QString& text, const QString& caption, MsgIcon icon,
                      MsgButtons buttons) override
    {
        const bool yesNo = buttons == MsgButtons::YesNo;
        QMessageBox box(boxIcon(icon), caption, text, yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                        parent);
        const int r = box.exec();
        if (!yesNo)
            return MsgAnswer::Ok;
        return r == QMessageBox::Yes ? MsgAnswer::Yes : MsgAnswer::No;
    }
    QString openFile(QWidget* parent, const QString& title, const QString& dir, const QStringList& filters) override
    {
        return QFileDialog::getOpenFileName(parent, title, dir, filters.join(QStringLiteral(";;")));
    }
    QString saveFile(QWidget* parent, const QString& title, const QString& dir, const QString& filter) override
    {
        return QFileDialog::getSaveFileName(parent, title, dir, filter);
    }
    int runDialog(QDialog& dialog) override { return dialog.exec(); }
};

ToolkitPrompter toolkitPrompter;
Prompter* current = &toolkitPrompter;

}  // namespace

Prompter& prompter()
{
    return *current;
}

void setPrompter(Prompter* p)
{
    current = p ? p : &toolkitPrompter;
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
    s.remove(QLatin1Char('\r'));
    return s;
}

void reportSettingsFailure(QWidget* parent, StoredSettings& stored)
{
    if (const auto why = stored.unreportedFailure())
        prompter().message(parent, QStringLiteral("Не удалось сохранить настройки!\n") + displayText(*why),
                           QStringLiteral("Ошибка"), MsgIcon::Warning);
}

}  // namespace zelk::loader::ui

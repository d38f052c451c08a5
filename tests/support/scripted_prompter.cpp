/*
 * Answers a window's prompts from queues the test fills beforehand and records what the window
 * asked. Each call takes the front of its own queue, so answers, openFiles, saveFiles and handlers
 * are used in the order the window asks; an empty queue gives the fallback: yesWhenEmpty_ for
 * questions, an empty path for files, Rejected for dialogs. DecliningPrompter keeps nothing and
 * declines each question.
 */
#include "zelk/testsupport/scripted_prompter.h"

#include <cstdio>
#include <utility>

#include <QDialog>

namespace zelk::testsupport {

namespace {

QString next(std::deque<QString>& queue)
{
    if (queue.empty())
        return {};
    QString s = queue.front();
    queue.pop_front();
    return s;
}

}  // namespace

ScriptedPrompter::ScriptedPrompter(Format format, bool yesWhenEmpty)
    : format_(std::move(format)), yesWhenEmpty_(yesWhenEmpty)
{
}

widgets::BoxAnswer ScriptedPrompter::showBox(QWidget*, const widgets::Box& box)
{
    // Every box is recorded, plain messages included, before any answer is chosen.
    shown.push_back(format_(box));
    // An OK-only box neither takes an answer nor runs whileAsking, so messages between questions
    // do not shift the script.
    if (box.buttons == widgets::BoxButtons::Ok)
        return widgets::BoxAnswer::Ok;
    // exchange clears whileAsking before calling it, so it runs once even if it opens another box.
    if (whileAsking)
        std::exchange(whileAsking, nullptr)();
    bool yes = yesWhenEmpty_;
    if (!answers.empty()) {
        yes = answers.front();
        answers.pop_front();
    }
    if (box.buttons == widgets::BoxButtons::YesNo)
        return yes ? widgets::BoxAnswer::Yes : widgets::BoxAnswer::No;
    // For Ok/Cancel a queued true gives Ok and a queued false gives Cancel.
    return yes ? widgets::BoxAnswer::Ok : widgets::BoxAnswer::Cancel;
}

QString ScriptedPrompter::openFile(QWidget*, const QString& title, const QString& dir, const QStringList& filters)
{
    // E.g. title "Open", dir "/tmp" and filters {"*.txt", "*.csv"} are recorded as "Open /tmp
    // *.txt;*.csv".
    openAsked.push_back(
        (title + QLatin1Char(' ') + dir + QLatin1Char(' ') + filters.join(QLatin1Char(';'))).toStdString());
    return next(openFiles);
}

QString ScriptedPrompter::saveFile(QWidget*, const QString&, const QString&, const QStringList&)
{
    return next(saveFiles);
}

int ScriptedPrompter::runDialog(QDialog& dialog)
{
    dialogs.push_back(dialog.windowTitle().toStdString());
    if (handlers.empty())
        return QDialog::Rejected;
    // The handler leaves the queue before it runs, so a dialog it opens in turn gets the next
    // queued handler.
    auto handler = std::move(handlers.front());
    handlers.pop_front();
    return handler(dialog);
}

widgets::BoxAnswer DecliningPrompter::showBox(QWidget*, const widgets::Box& box)
{
    // Only the text is printed; caption and icon are not.
    std::fprintf(stderr, "%s\n", box.text.toLocal8Bit().constData());
    switch (box.buttons) {
    case widgets::BoxButtons::OkCancel: return widgets::BoxAnswer::Cancel;
    case widgets::BoxButtons::YesNo: return widgets::BoxAnswer::No;
    case widgets::BoxButtons::Ok: break;
    }
    return widgets::BoxAnswer::Ok;
}

const char* iconName(widgets::BoxIcon icon)
{
    switch (icon) {
    case widgets::BoxIcon::Error: return "error";
    case widgets::BoxIcon::Warning: return "warning";
    case widgets::BoxIcon::Question: return "question";
    case widgets::BoxIcon::Information: break;
    }
    return "information";
}

}  // namespace zelk::testsupport

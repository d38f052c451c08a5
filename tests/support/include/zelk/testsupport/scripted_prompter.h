#pragma once
// For window tests: the user's answers to a window's message boxes, file dialogs and modal
// dialogs, given from queues, and every box the window showed, in order.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "zelk/widgets/prompter.h"

namespace zelk::testsupport {

class ScriptedPrompter : public widgets::Prompter {
public:
    // How a box is written into `shown`: each program's tests keep the form they compare with.
    using Format = std::function<std::string(const widgets::Box&)>;
    // `yesWhenEmpty`: how questions are answered once `answers` has run out.
    explicit ScriptedPrompter(Format format, bool yesWhenEmpty = false);

    widgets::BoxAnswer showBox(QWidget* parent, const widgets::Box& box) override;
    QString openFile(QWidget* parent, const QString& title, const QString& dir, const QStringList& filters) override;
    QString saveFile(QWidget* parent, const QString& title, const QString& dir, const QStringList& filters) override;
    // Rejected when no handler is queued.
    int runDialog(QDialog& dialog) override;

    std::vector<std::string> shown;
    std::deque<bool> answers;                  // true: OK or Yes
    std::function<void()> whileAsking;         // runs once while the next question is open
    std::vector<std::string> openAsked;        // "<title> <dir> <filter>;<filter>..."
    std::deque<QString> openFiles, saveFiles;  // empty: the user cancels
    std::vector<std::string> dialogs;          // the titles of the modal dialogs run
    std::deque<std::function<int(QDialog&)>> handlers;

private:
    Format format_;
    bool yesWhenEmpty_;
};

// For benchmarks, where nobody answers: every box printed on standard error and nothing kept,
// every question declined, no file chosen, every dialog rejected.
class DecliningPrompter : public widgets::Prompter {
public:
    widgets::BoxAnswer showBox(QWidget* parent, const widgets::Box& box) override;
    QString openFile(QWidget*, const QString&, const QString&, const QStringList&) override { return {}; }
    QString saveFile(QWidget*, const QString&, const QString&, const QStringList&) override { return {}; }
    int runDialog(QDialog&) override { return 0; }
};

// The icon's name in lower case ("information", "warning", "error", "question").
const char* iconName(widgets::BoxIcon icon);

}  // namespace zelk::testsupport

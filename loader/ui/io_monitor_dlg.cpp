/*
 * Shows the device exchange log in its own top-level window. appendText feeds a capped MonitorLog
 * and buffers the display text, and a single-shot timer then flushes the buffer into the read-only
 * field in batches. The context menu clears the log or saves all of it to a file. Closing only
 * hides the window. Every move or resize of a normal, visible window writes its rectangle to the
 * stored settings, and the constructor puts that rectangle back only when it falls on a present
 * screen.
 */
#include "loader/ui/io_monitor_dlg.h"

#include <sys/stat.h>

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "loader/ui/prompter.h"
#include "loader/ui/widgets.h"
#include "zelk/loader/window_logic.h"

namespace zelk::loader::ui {

CIoMonitorDlg::CIoMonitorDlg(StoredSettings& stored, QString programDir, QWidget* parent)
    : QWidget(parent, Qt::Window), stored_(stored), programDir_(std::move(programDir))
{
    setObjectName(QStringLiteral("IoMonitor"));
    setWindowTitle(u8("Монитор обменов"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(2, 2, 2, 2);
    IDC_MONITOR_TEXT = named(new QPlainTextEdit, "IDC_MONITOR_TEXT");
    IDC_MONITOR_TEXT->setReadOnly(true);
    // Long traffic lines scroll sideways rather than wrap: a wrapped one is laid out again at
    // every resize.
    IDC_MONITOR_TEXT->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Undo history would keep a copy of every appended batch, so it is off.
    IDC_MONITOR_TEXT->setUndoRedoEnabled(false);
    IDC_MONITOR_TEXT->setFont(fixedFont("Courier New", 8));
    v->addWidget(IDC_MONITOR_TEXT);

    // The two commands, offered where the text is: in its context menu.
    ID_CLEAR = named(new QAction(u8("Очистить содержимое"), this), "ID_CLEAR");
    ID_SAVE_AS = named(new QAction(u8("Сохранить содержимое как..."), this), "ID_SAVE_AS");
    connect(ID_CLEAR, &QAction::triggered, this, &CIoMonitorDlg::ClearClick);
    connect(ID_SAVE_AS, &QAction::triggered, this, &CIoMonitorDlg::SaveAsClick);
    IDC_MONITOR_TEXT->setContextMenuPolicy(Qt::ActionsContextMenu);
    IDC_MONITOR_TEXT->addAction(ID_CLEAR);
    IDC_MONITOR_TEXT->addAction(ID_SAVE_AS);

    // Single-shot: the first append after a flush starts it, and later appends within kFlushMs
    // join the same batch.
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(kFlushMs);
    connect(&flushTimer_, &QTimer::timeout, this, &CIoMonitorDlg::flush);

    // This default size stays in effect when nothing is stored or the stored place is off every
    // screen.
    resize(600, 400);
    // A place off every screen (one unplugged since, or edited by hand) would hide the monitor.
    std::vector<ScreenArea> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect a = screen->availableGeometry();
        // Screen areas are given as edges with right = left + width, the same form storePlacement
        // saves.
        screens.push_back({a.left(), a.top(), a.left() + a.width(), a.top() + a.height()});
    }
    if (const auto p = stored_.monitorPosition(); p && placementOnScreen(*p, screens))
        setGeometry(p->left, p->top, p->width(), p->height());
}

void CIoMonitorDlg::appendText(const std::string& text)
{
    // log_.append reports how many old lines the cap pushed out; the count builds up until the
    // next flush takes them off the field.
    pendingDropped_ += log_.append(text);
    pending_ += displayText(text);
    if (!flushTimer_.isActive())
        flushTimer_.start();
}

void CIoMonitorDlg::flush()
{
    flushTimer_.stop();
    if (pending_.isEmpty() && pendingDropped_ == 0)
        return;
    // The new text is inserted before the old lines are removed. With 2 lines shown, 5 pending and
    // a cap of 4, the count is 3: removing first would find only 2 lines to take.
    QTextCursor end(IDC_MONITOR_TEXT->document());
    end.movePosition(QTextCursor::End);
    end.insertText(pending_);
    pending_.clear();
    if (pendingDropped_ > 0) {
        QTextCursor first(IDC_MONITOR_TEXT->document());
        // Moving n blocks down with the anchor kept selects the first n lines together with their
        // line breaks.
        first.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, static_cast<int>(pendingDropped_));
        first.removeSelectedText();
        pendingDropped_ = 0;
    }
    QScrollBar* bar = IDC_MONITOR_TEXT->verticalScrollBar();
    // Scrolling to the maximum keeps the newest traffic in view after each batch.
    bar->setValue(bar->maximum());
}

void CIoMonitorDlg::ClearClick()
{
    log_.clear();
    pending_.clear();
    pendingDropped_ = 0;
    // The timer is stopped so that a batch queued before the clear does not fire after it.
    flushTimer_.stop();
    IDC_MONITOR_TEXT->clear();
}

void CIoMonitorDlg::SaveAsClick()
{
    const QString chosen = prompter().saveFile(this, u8("Сохранить..."), programDir_, {u8("Текстовые файлы (*.txt)")});
    if (chosen.isEmpty())
        return;
    // target holds the path to write and whether it differs from the chosen name, as when ".txt"
    // was added to it.
    const auto target = monitorSaveTarget(chosen.toStdString());
    if (!target) {
        showLoaderBox(this, u8("Ошибка выполнения!"), u8("Ошибка"), MsgIcon::Information);
        return;
    }
    struct stat st {};
    // The dialog asked about the name the user chose; a name with ".txt" added was never shown.
    if (target->renamed && ::stat(target->path.c_str(), &st) == 0 &&
        showLoaderBox(this, u8("Файл ") + u8(target->path) + u8(" уже существует. Заменить его?"), u8("Сохранить..."),
                      MsgIcon::Question, MsgButtons::YesNo) != MsgAnswer::Yes)
        return;
    std::string why;
    // The whole log is written, including any text the field has not shown yet.
    if (!writeTextFile(target->path, log_.text(), why))
        showLoaderBox(this, u8(why), u8("Ошибка"), MsgIcon::Information);
}

void CIoMonitorDlg::closeEvent(QCloseEvent* event)
{
    // Closing only hides it; reporting stays as the main window set it.
    event->ignore();
    hide();
    if (!stored_.saveMonitorShown(false))
        reportSettingsFailure(this, stored_);
}

void CIoMonitorDlg::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    storePlacement();
}

void CIoMonitorDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    storePlacement();
}

void CIoMonitorDlg::storePlacement()
{
    // Only the normal, visible placement is stored, so that hiding, minimising, maximising or
    // going full screen does not overwrite it.
    if (!isVisible() || isMinimized() || isMaximized() || isFullScreen())
        return;
    const QRect r = geometry();
    WindowPlacement p;
    p.left = r.left();
    p.top = r.top();
    // The right and bottom edges are exclusive: left 100 and width 600 give right 700, unlike
    // QRect::right, which would give 699.
    p.right = r.left() + r.width();
    p.bottom = r.top() + r.height();
    if (!stored_.saveMonitorPosition(p))
        reportSettingsFailure(this, stored_);
}

}  // namespace zelk::loader::ui

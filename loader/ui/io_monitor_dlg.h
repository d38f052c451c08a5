#pragma once
// "Монитор обменов": every byte exchanged with the device, and the session's texts, while the
// main window has reporting on.
#include <QTimer>
#include <QWidget>

#include "zelk/loader/monitor_log.h"
#include "zelk/loader/stored_settings.h"

class QAction;
class QPlainTextEdit;

namespace zelk::loader::ui {

class CIoMonitorDlg : public QWidget {
    Q_OBJECT
public:
    // A window of its own over `parent`; its place comes back from the settings.
    CIoMonitorDlg(StoredSettings& stored, QString programDir, QWidget* parent);

    // Appends text, dropping the oldest lines beyond the cap. The field follows within
    // kFlushMs, a batch at a time, with its end in view: laying out every traffic line as it
    // comes would hold the load up.
    void appendText(const std::string& text);
    // Brings the field up to date with the text now.
    void flush();
    const MonitorLog& log() const { return log_; }

    static constexpr int kFlushMs = 50;

public slots:
    void ClearClick();   // "Очистить содержимое"
    void SaveAsClick();  // "Сохранить содержимое как..."

public:
    QPlainTextEdit* IDC_MONITOR_TEXT = nullptr;
    QAction* ID_CLEAR = nullptr;
    QAction* ID_SAVE_AS = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void storePlacement();

    StoredSettings& stored_;
    QString programDir_;
    MonitorLog log_;
    // What the field has yet to show: text to add, then lines to take from its top.
    QString pending_;
    std::size_t pendingDropped_ = 0;
    QTimer flushTimer_;
};

}  // namespace zelk::loader::ui

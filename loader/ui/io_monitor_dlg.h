#pragma once
// "Монитор обменов": every byte exchanged with the device, and the session's texts, while the
// main window has reporting on.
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

    // Appends text, dropping the oldest lines beyond the cap; the end stays in view.
    void appendText(const std::string& text);
    const MonitorLog& log() const { return log_; }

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
};

}  // namespace zelk::loader::ui

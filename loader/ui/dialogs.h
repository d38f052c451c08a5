#pragma once
// The loader's small dialogs: About, the file list, the firmware choice and the authorisation.
#include <optional>
#include <vector>

#include <QDialog>

#include "zelk/loader/loader_view.h"
#include "zelk/loader/window_logic.h"

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace zelk::loader::ui {

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

// "Список файлов для загрузки": the firmware files found in the program folder.
class CFileListDlg : public QDialog {
    Q_OBJECT
public:
    CFileListDlg(const std::vector<FoundFile>& files, QString programDir, QWidget* parent = nullptr);
    // The file taken, after OK, a double click or "Обзор...".
    const QString& chosenPath() const { return chosen_; }

public slots:
    void OkClick();
    void BrowseClick();

public:
    QTableWidget* IDC_FILE_LIST = nullptr;
    QPushButton* IDOK = nullptr;
    QPushButton* IDCANCEL = nullptr;
    QPushButton* IDC_BROWSE = nullptr;

private:
    std::vector<FoundFile> files_;
    QString programDir_;
    QString chosen_;
};

// "Выбор прошивки": the firmwares of a file, for the user to pick the one to load.
class CFirmwareChoiceDlg : public QDialog {
    Q_OBJECT
public:
    CFirmwareChoiceDlg(const std::vector<FirmwareRow>& rows, QWidget* parent = nullptr);
    std::optional<int> selectedRow() const;

public:
    QTableWidget* IDC_FIRMWARE_LIST = nullptr;
    QPushButton* IDOK = nullptr;
    QPushButton* IDCANCEL = nullptr;
};

// "Авторизация": the device's request and the user's answer, in hexadecimal digits.
class CAuthorizationDlg : public QDialog {
    Q_OBJECT
public:
    // Result codes besides Rejected ("Не авторизоваться" or the close box).
    static constexpr int kAuthorise = 1;
    static constexpr int kRequestAgain = 2;

    CAuthorizationDlg(const AuthPrompt& prompt, QWidget* parent = nullptr);
    AuthReply reply() const;

public slots:
    void AuthoriseClick();
    void RequestAgainClick();

public:
    QLineEdit* IDC_AUTH_DATA = nullptr;    // "Данные авторизации:"
    QLineEdit* IDC_AUTH_ANSWER = nullptr;  // "Ответ авторизации:"
    QPushButton* IDC_AUTHORISE = nullptr;  // "Авторизоваться"
    QPushButton* IDC_REQUEST_AUTH = nullptr;
    QPushButton* IDC_SKIP_AUTH = nullptr;
};

}  // namespace zelk::loader::ui

/*
 * Builds the loader's four small dialogs (About, the file list, the firmware choice and
 * authorisation) from a few shared helpers for buttons and single-selection report tables. Each
 * dialog wires its buttons to accept, reject or done with its own code. The caller reads the
 * outcome afterwards through chosenPath, selectedRow or reply. Table rows are added in the order
 * of the vector the dialog is given, so a row index is also an index into that vector.
 */
#include "loader/ui/dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "loader/ui/pictures.h"
#include "loader/ui/prompter.h"
#include "loader/ui/widgets.h"
#include "zelk/loader/links.h"

namespace zelk::loader::ui {

namespace {

// Version text shown after the program title in the About box.
constexpr const char* kVersion = "4.0";

// Shared maker for every dialog button; the object name is the control's identifier, such as
// "IDOK".
QPushButton* pushButton(const char* name, const char* caption)
{
    return named(new QPushButton(u8(caption)), name);
}

// A report list: grid lines, whole rows selected one at a time, nothing edited in place.
QTableWidget* reportList(const char* name, const QStringList& columns)
{
    auto* t = named(new QTableWidget(0, static_cast<int>(columns.size())), name);
    t->setHorizontalHeaderLabels(columns);
    t->setShowGrid(true);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->verticalHeader()->hide();
    return t;
}

// Appends one row at the bottom, filling cells left to right, so row n holds the n-th item added.
void addRow(QTableWidget* t, const QStringList& cells)
{
    const int row = t->rowCount();
    t->insertRow(row);
    for (int c = 0; c < cells.size(); ++c)
        t->setItem(row, c, new QTableWidgetItem(cells[c]));
}

// Makes row 0 current and selected, so OK works without a click first; on an empty table nothing
// is selected and currentRow stays -1.
void selectFirst(QTableWidget* t)
{
    if (t->rowCount() == 0)
        return;
    t->setCurrentCell(0, 0);
    t->selectRow(0);
    t->setFocus();
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About Bootloader"));
    auto* grid = new QGridLayout(this);
    auto* icon = named(new QLabel, "IDC_ICON");
    icon->setPixmap(programIcon().pixmap(32, 32));
    // The icon spans both text rows at the left, so the version and build lines sit beside it.
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(named(new QLabel(u8(kProgramTitle) + u8(" version ") + u8(kVersion)), "IDC_VERSION"), 0, 1);
    // __DATE__ is the date this file was compiled.
    grid->addWidget(named(new QLabel(u8("Сборка от ") + QStringLiteral(__DATE__)), "IDC_BUILD"), 1, 1);
    auto* ok = pushButton("IDOK", "OK");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    grid->addWidget(ok, 0, 2);
}

// files_ is a copy made before any row is added, so the table's row indices keep matching it while
// the dialog is open.
CFileListDlg::CFileListDlg(const std::vector<FoundFile>& files, QString programDir, QWidget* parent)
    : QDialog(parent), files_(files), programDir_(std::move(programDir))
{
    setWindowTitle(u8("Список файлов для загрузки"));
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel(u8("Список файлов для загрузки:")));
    IDC_FILE_LIST = reportList("IDC_FILE_LIST", {u8("Имя")});
    IDC_FILE_LIST->horizontalHeader()->setStretchLastSection(true);
    for (const auto& f : files_)
        addRow(IDC_FILE_LIST, {u8(f.name)});
    selectFirst(IDC_FILE_LIST);
    v->addWidget(IDC_FILE_LIST);
    auto* buttons = new QHBoxLayout;
    IDOK = pushButton("IDOK", "OK");
    IDCANCEL = pushButton("IDCANCEL", "Отмена");
    IDC_BROWSE = pushButton("IDC_BROWSE", "Обзор...");
    IDOK->setDefault(true);
    buttons->addStretch();
    for (auto* b : {IDOK, IDCANCEL, IDC_BROWSE})
        buttons->addWidget(b);
    v->addLayout(buttons);
    connect(IDOK, &QPushButton::clicked, this, &CFileListDlg::OkClick);
    connect(IDCANCEL, &QPushButton::clicked, this, &QDialog::reject);
    connect(IDC_BROWSE, &QPushButton::clicked, this, &CFileListDlg::BrowseClick);
    // A double click on a row does the same as OK, using the row that click has just made current.
    connect(IDC_FILE_LIST, &QTableWidget::cellDoubleClicked, this, &CFileListDlg::OkClick);
    resize(360, 260);
}

// currentRow is -1 when nothing is selected, and then the dialog stays open.
void CFileListDlg::OkClick()
{
    const int row = IDC_FILE_LIST->currentRow();
    if (row < 0 || row >= static_cast<int>(files_.size()))
        return;
    // The full path is kept, not the name shown in the list.
    chosen_ = u8(files_[static_cast<std::size_t>(row)].path);
    accept();
}

void CFileListDlg::BrowseClick()
{
    // An empty path means the file dialog was cancelled; the list dialog then stays open for
    // another choice.
    const QString path = openFirmwareDialog(this, programDir_);
    if (path.isEmpty())
        return;
    chosen_ = path;
    accept();
}

CFirmwareChoiceDlg::CFirmwareChoiceDlg(const std::vector<FirmwareRow>& rows, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(u8("Выбор прошивки"));
    auto* v = new QVBoxLayout(this);
    IDC_FIRMWARE_LIST = reportList("IDC_FIRMWARE_LIST", {u8("Название"), u8("Ап.версия"), u8("Пр.версия")});
    // Three fixed 90-pixel columns: name, hardware version and program version.
    for (int c = 0; c < 3; ++c)
        IDC_FIRMWARE_LIST->setColumnWidth(c, 90);
    for (const auto& r : rows)
        addRow(IDC_FIRMWARE_LIST, {u8(r.name), u8(r.hardware), u8(r.version)});
    selectFirst(IDC_FIRMWARE_LIST);
    v->addWidget(IDC_FIRMWARE_LIST);
    auto* buttons = new QHBoxLayout;
    IDOK = pushButton("IDOK", "OK");
    IDCANCEL = pushButton("IDCANCEL", "Отмена");
    IDOK->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(IDOK);
    buttons->addWidget(IDCANCEL);
    v->addLayout(buttons);
    // OK and a double click accept without checking anything; the caller reads selectedRow
    // afterwards.
    connect(IDOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(IDCANCEL, &QPushButton::clicked, this, &QDialog::reject);
    connect(IDC_FIRMWARE_LIST, &QTableWidget::cellDoubleClicked, this, &QDialog::accept);
    resize(320, 220);
}

// Gives nullopt when no row is current, for example when the list was empty.
std::optional<int> CFirmwareChoiceDlg::selectedRow() const
{
    const int row = IDC_FIRMWARE_LIST->currentRow();
    if (row < 0)
        return std::nullopt;
    return row;
}

CAuthorizationDlg::CAuthorizationDlg(const AuthPrompt& prompt, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(u8("Авторизация"));
    auto* grid = new QGridLayout(this);
    IDC_AUTH_DATA = named(new QLineEdit(u8(prompt.data)), "IDC_AUTH_DATA");
    IDC_AUTH_ANSWER = named(new QLineEdit, "IDC_AUTH_ANSWER");
    // Both fields keep only hex digits and are limited to kAuthFieldChars characters by
    // filterField as the user types.
    for (auto* field : {IDC_AUTH_DATA, IDC_AUTH_ANSWER}) {
        field->setMinimumWidth(420);
        filterField(field, kAuthFieldChars, isHexDigit);
    }
    grid->addWidget(new QLabel(u8("Данные авторизации:")), 0, 0);
    grid->addWidget(IDC_AUTH_DATA, 1, 0, 1, 3);
    grid->addWidget(new QLabel(u8("Ответ авторизации:")), 2, 0);
    grid->addWidget(IDC_AUTH_ANSWER, 3, 0, 1, 3);
    IDC_AUTHORISE = pushButton("IDC_AUTHORISE", "Авторизоваться");
    IDC_REQUEST_AUTH = pushButton("IDC_REQUEST_AUTH", "Запросить авторизацию");
    IDC_SKIP_AUTH = pushButton("IDC_SKIP_AUTH", "Не авторизоваться");
    IDC_AUTHORISE->setDefault(true);
    grid->addWidget(IDC_AUTHORISE, 4, 0);
    grid->addWidget(IDC_REQUEST_AUTH, 4, 1);
    grid->addWidget(IDC_SKIP_AUTH, 4, 2);
    connect(IDC_AUTHORISE, &QPushButton::clicked, this, &CAuthorizationDlg::AuthoriseClick);
    connect(IDC_REQUEST_AUTH, &QPushButton::clicked, this, &CAuthorizationDlg::RequestAgainClick);
    connect(IDC_SKIP_AUTH, &QPushButton::clicked, this, &QDialog::reject);
    // Focus goes to the answer, the field the user types in; the request data is already filled
    // in.
    IDC_AUTH_ANSWER->setFocus();
}

// Hex digits come in pairs, one pair per byte. An odd count such as "ABC" (3 characters) shows a
// notice and leaves the dialog open.
void CAuthorizationDlg::AuthoriseClick()
{
    if (IDC_AUTH_ANSWER->text().size() % 2 != 0) {
        showLoaderBox(this, u8(kOddAuthAnswer), u8("Информация"), MsgIcon::Information);
        return;
    }
    // Closes with result code 1, which reply turns into Authorise.
    done(kAuthorise);
}

void CAuthorizationDlg::RequestAgainClick()
{
    done(kRequestAgain);
}

// Any result other than the two codes, including Rejected from "Не авторизоваться" or the close
// box, becomes Skip. Only Authorise carries the typed answer.
AuthReply CAuthorizationDlg::reply() const
{
    switch (result()) {
    case kAuthorise: return {AuthAction::Authorise, IDC_AUTH_ANSWER->text().toStdString()};
    case kRequestAgain: return {AuthAction::RequestAgain, {}};
    default: return {AuthAction::Skip, {}};
    }
}

}  // namespace zelk::loader::ui

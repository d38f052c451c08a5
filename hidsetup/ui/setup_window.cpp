/*
 * Builds the reader setup window and drives a SetupSession from its buttons. Each search resets
 * the status strip, enables Write only when a record was read, keeps that record's fields in read_
 * and, for a HID reader, starts a listener whose reports are queued back to the window's thread.
 * Writes, saves and loads build records from the controls on top of read_, so bytes without a
 * control keep the reader's values. ResetExtraSettings puts the extras back to their defaults
 * unless their group is open, and search, write and opening the group all call it. Timer1 ends
 * each indication 500 ms after the last action.
 */
#include "hidsetup/ui/setup_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "hidsetup/ui/record_validator.h"
#include "hidsetup/ui/shape.h"
#include "zelk/common/rtf.h"
#include "zelk/hidsetup/record_file.h"
#include "zelk/hidsetup/template_builder.h"
#include "zelk/platform/config_dir.h"
#include "zelk/platform/file_read.h"
#include "zelk/platform/ini_store.h"
#include "zelk/widgets/prompter.h"
#include "zelk/widgets/widgets.h"

namespace zelk::hidsetup::ui {

namespace {

constexpr int kIndicationMs = 500;
// Upper bound passed to readRegularFile when a record file is loaded.
constexpr std::uint64_t kMaxRecordFile = 64 * 1024;

const QColor kYellow(Qt::yellow);
const QColor kRed(Qt::red);
const QColor kGreen(Qt::green);
const QColor kWhite(Qt::white);

using widgets::str;
using widgets::u8;

const char kExtrasShow[] = "дополнительные возможности >>>";
const char kExtrasHide[] = "дополнительные возможности <<<";
const char kConstructorShow[] = "Конструктор строки >>>";
const char kConstructorHide[] = "Скрыть конструктор <<<";
// Shown when no help file can be read.
const char kBuiltInHelp[] =
    "<p><b>ЗЕЛК</b>: считыватели карт 13,56 МГц.</p>"
    "<p>Техническая поддержка: support@zelk.ru, www.zelk.ru</p>";

}  // namespace

QString windowCaption()
{
    return u8("ЛВД setup 0.5 (www.zelk.ru)");
}

QString defaultHelpFile()
{
    // Appends the help file name to the program data directory derived from the application's
    // folder.
    return QString::fromStdString(
               platform::programDataDirectory(QCoreApplication::applicationDirPath().toStdString())) +
           QStringLiteral("/LVD_UM_HELP.rtf");
}

TForm1::TForm1(SetupSession& session, const platform::IniStore& ini, const QString& help, QWidget* parent)
    : QWidget(parent), session_(session), ini_(ini)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(windowCaption());
    resize(621, 515);
    buildControls();

    // Saved templates fill the drop-down list first. The edit text is then cleared, so the
    // template shown after the search is the reader's.
    for (const std::string& t : LoadSavedTemplates(ini_))
        ComboBox1->addItem(u8(t));
    // A help file that cannot be read leaves the built-in help that buildControls set.
    if (const auto rtf = platform::readRegularFile(str(help), common::kRtfMaxInput))
        RichEdit1->setHtml(u8(common::rtfToHtml(*rtf).html));
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(QString());
    // The window searches once on creation, so a reader present at start is shown without a click.
    SearchClick();
}

TForm1::~TForm1()
{
    // Both are stopped before the widgets are deleted, so no timeout or report reaches a window
    // being destroyed.
    Timer1->stop();
    session_.stopListener();
}

void TForm1::buildControls()
{
    auto* top = new QVBoxLayout(this);
    // The helpers parent each control to the window, which then owns it, and set the object names
    // that the tests look controls up by.
    auto button = [this](const char* name, const char* text) {
        auto* b = new QPushButton(u8(text), this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    auto label = [this](const char* name, const char* text) {
        auto* l = new QLabel(u8(text), this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    auto check = [this](const char* name, const char* text) {
        auto* c = new QCheckBox(u8(text), this);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    auto spin = [this](const char* name, int min, int max, int value) {
        auto* s = new QSpinBox(this);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(min, max);
        s->setValue(value);
        return s;
    };
    auto group = [this](const char* name, const char* title) {
        auto* g = new QGroupBox(u8(title), this);
        g->setObjectName(QString::fromLatin1(name));
        return g;
    };

    // The reader.
    GroupBox1 = group("GroupBox1", "Считыватель");
    Search = button("Search", "Поиск устройства");
    Write = button("Write", "Записать в устройство");
    Label4 = label("Label4", "Нажмите \"Поиск устройства\"");
    Label4->setToolTip(QStringLiteral("-"));
    Shape2 = new TShape(this);
    Shape2->setObjectName(QStringLiteral("Shape2"));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    // NoInsert keeps typed text out of the list; only Remember adds entries.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    // The template field refuses, while it is typed, any text over kTemplateLength bytes in
    // windows-1251.
    templateValidator_ = new RecordTextValidator(kTemplateLength, this);
    ComboBox1->lineEdit()->setValidator(templateValidator_);
    Remember = button("Remember", "запомнить строку в INI-файле");
    Button1 = button("Button1", kExtrasShow);
    Button2 = button("Button2", kConstructorShow);
    SaveToFile = button("SaveToFile", "Сохранить в файл...");
    LoadFromFile = button("LoadFromFile", "Загрузить из файла...");
    {
        auto* g = new QGridLayout(GroupBox1);
        g->addWidget(Search, 0, 0);
        g->addWidget(Write, 0, 1);
        g->addWidget(Shape2, 0, 2);
        g->addWidget(Label4, 0, 3, 1, 2);
        g->addWidget(ComboBox1, 1, 0, 1, 4);
        g->addWidget(Remember, 1, 4);
        g->addWidget(Button1, 2, 0);
        g->addWidget(Button2, 2, 1);
        g->addWidget(SaveToFile, 2, 3);
        g->addWidget(LoadFromFile, 2, 4);
    }
    // Remember stays hidden until the extras open; setExtrasShown shows and hides it with them.
    Remember->hide();
    top->addWidget(GroupBox1);

    // The extra settings.
    GroupBox3 = group("GroupBox3", "Дополнительно");
    Label7 = label("Label7", "?");
    Label5 = label("Label5", "?");
    Edit3 = new QLineEdit(this);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    identifierValidator_ = new RecordTextValidator(kIdentifierLength, this);
    Edit3->setValidator(identifierValidator_);
    // The ranges follow the record: the autorepeat fits a byte, and the wake-up time-out runs from
    // 0 to 15.
    CSpinEdit1 = spin("CSpinEdit1", 0, 255, kDefaultAutorepeat);
    CSpinEdit2 = spin("CSpinEdit2", 0, 15, kDefaultWakeTimeout);
    CheckBox1 = check("CheckBox1", "Запретить вывод в RS232");
    CheckBox2 = check("CheckBox2", "Запретить вывод на клавиатуру");
    CheckBox3 =
        check("CheckBox3", "Запретить будить компьютер (из ждущего режима); таймаут после побудки (шаг 0,25сек):");
    CheckBox4 = check("CheckBox4", "Уменьшенное потребление (за счет частоты опроса карты)");
    // Output to RS-232 is the firmware's business; the box stays out of reach.
    CheckBox1->setEnabled(false);
    CheckBox1->hide();
    {
        auto* g = new QGridLayout(GroupBox3);
        g->addWidget(label("Label6", "Версия устройства:"), 0, 0);
        g->addWidget(Label7, 0, 1);
        g->addWidget(label("Label9", "Положение джамперов:"), 0, 2);
        g->addWidget(Label5, 0, 3);
        g->addWidget(label("Label1", "Идентификатор устройства (до 8 символов):"), 1, 0, 1, 2);
        g->addWidget(Edit3, 1, 2, 1, 2);
        g->addWidget(label("Label2", "Автоповтор (шаг 0,1сек; 0 - выкл.):"), 2, 0, 1, 2);
        g->addWidget(CSpinEdit1, 2, 2);
        g->addWidget(CheckBox1, 3, 0, 1, 4);
        g->addWidget(CheckBox2, 4, 0, 1, 4);
        g->addWidget(CheckBox3, 5, 0, 1, 3);
        g->addWidget(CSpinEdit2, 5, 3);
        g->addWidget(CheckBox4, 6, 0, 1, 4);
    }
    GroupBox3->hide();
    top->addWidget(GroupBox3);

    // The string constructor.
    GroupBox5 = group("GroupBox5", "Конструктор строки");
    CSpinEdit3 = spin("CSpinEdit3", 0, 9, 0);
    CSpinEdit4 = spin("CSpinEdit4", 1, 10, 2);
    ComboBox2 = new QComboBox(this);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    // The item order must match Representation, since GroupBox5Click casts the current index to
    // it.
    for (const char* name : kRepresentationNames)
        ComboBox2->addItem(u8(name));
    CheckBox5 = check("CheckBox5", "Битовый реверс");
    CheckBox6 = check("CheckBox6", "Байтовый реверс");
    CheckBox7 = check("CheckBox7", "Сохранять лидирующие нули (фиксированная ширина поля)");
    Label8 = label("Label8", "-");
    Button3 = button("Button3", "Добавить в строку");
    {
        auto* g = new QGridLayout(GroupBox5);
        g->addWidget(label("Label10", "Начальный байт (0 - самый младший):"), 0, 0);
        g->addWidget(CSpinEdit3, 0, 1);
        g->addWidget(label("Label11", "Количество байт:"), 0, 2);
        g->addWidget(CSpinEdit4, 0, 3);
        g->addWidget(label("Label12", "Показывать как:"), 1, 0);
        g->addWidget(ComboBox2, 1, 1, 1, 3);
        g->addWidget(CheckBox5, 2, 0);
        g->addWidget(CheckBox6, 2, 1);
        g->addWidget(CheckBox7, 3, 0, 1, 4);
        g->addWidget(Label8, 4, 0);
        g->addWidget(Button3, 4, 1);
    }
    GroupBox5->hide();
    top->addWidget(GroupBox5);

    // The test output.
    GroupBox4 =
        group("GroupBox4", "Тест (верхняя строка - автоматический прием отчета, нижняя - прием отчета по кнопке)");
    Shape1 = new TShape(this);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setReadOnly(true);
    ManualReq = button("ManualReq", "Получить отчет по запросу");
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setReadOnly(true);
    {
        auto* g = new QGridLayout(GroupBox4);
        g->addWidget(Shape1, 0, 0, 2, 1);
        g->addWidget(Edit2, 0, 1, 1, 2);
        g->addWidget(ManualReq, 1, 1);
        g->addWidget(Edit1, 1, 2);
    }
    GroupBox4->hide();
    top->addWidget(GroupBox4);

    GroupBox2 = group("GroupBox2", "Подсказка");
    RichEdit1 = new QTextEdit(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setReadOnly(true);
    // The built-in help is set first; the constructor replaces it if a help file can be read.
    RichEdit1->setHtml(u8(kBuiltInHelp));
    (new QVBoxLayout(GroupBox2))->addWidget(RichEdit1);
    top->addWidget(GroupBox2, 1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kIndicationMs);

    connect(Search, &QPushButton::clicked, this, &TForm1::SearchClick);
    connect(Write, &QPushButton::clicked, this, &TForm1::WriteClick);
    connect(Remember, &QPushButton::clicked, this, &TForm1::RememberClick);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(ManualReq, &QPushButton::clicked, this, &TForm1::ManualReqClick);
    connect(SaveToFile, &QPushButton::clicked, this, &TForm1::SaveToFileClick);
    connect(LoadFromFile, &QPushButton::clicked, this, &TForm1::LoadFromFileClick);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    // Every change of a constructor control rebuilds the item preview.
    for (QSpinBox* s : {CSpinEdit3, CSpinEdit4})
        connect(s, &QSpinBox::valueChanged, this, &TForm1::GroupBox5Click);
    for (QCheckBox* c : {CheckBox5, CheckBox6, CheckBox7})
        connect(c, &QCheckBox::clicked, this, &TForm1::GroupBox5Click);
    // activated fires only when the user picks an item, not on programmatic index changes.
    connect(ComboBox2, &QComboBox::activated, this, &TForm1::GroupBox5Click);
    connect(GroupBox5, &QGroupBox::clicked, this, &TForm1::GroupBox5Click);
}

void TForm1::warn(const QString& text)
{
    widgets::showMessage(this, text, widgets::BoxIcon::Warning, windowCaption());
}

QString TForm1::chooseRecordFile(bool save)
{
    const QStringList filters = {u8("Настройки считывателя (*.lvd)"), u8("Все файлы (*)")};
    // An empty path means the dialog was cancelled, and callers return on it.
    return save ? widgets::prompter().saveFile(this, u8("Сохранить настройки"), QString(), filters)
                : widgets::prompter().openFile(this, u8("Загрузить настройки"), QString(), filters);
}

void TForm1::setStatus(const QString& text, const QString& hint, const QColor& color)
{
    Label4->setText(text);
    Label4->setToolTip(hint);
    Shape2->setColor(color);
}

ConfigFields TForm1::fieldsFromControls() const
{
    // Starts from read_, so fields without a control keep what was last read, written or loaded.
    ConfigFields f = read_;
    f.identifier = str(Edit3->text());
    f.autorepeat = CSpinEdit1->value();
    f.wakeTimeout = CSpinEdit2->value();
    f.noRs232 = CheckBox1->isChecked();
    f.noKeyboard = CheckBox2->isChecked();
    f.noWakeup = CheckBox3->isChecked();
    f.lowPower = CheckBox4->isChecked();
    // currentText of an editable combo is its edit text, which need not be a list item.
    f.templateText = str(ComboBox1->currentText());
    return f;
}

void TForm1::showFields(const ConfigFields& f, bool withExtras)
{
    // Each validator accepts the text as read even when it holds bytes without a character, so an
    // unedited field never blocks typing.
    identifierValidator_->setTextRead(u8(f.identifierRead.shown));
    templateValidator_->setTextRead(u8(f.templateRead.shown));
    if (withExtras) {
        Edit3->setText(u8(f.identifier));
        CSpinEdit1->setValue(f.autorepeat);
        CSpinEdit2->setValue(f.wakeTimeout);
        CheckBox1->setChecked(f.noRs232);
        CheckBox2->setChecked(f.noKeyboard);
        CheckBox3->setChecked(f.noWakeup);
        CheckBox4->setChecked(f.lowPower);
    }
    ComboBox1->setEditText(u8(f.templateText));
}

void TForm1::ResetExtraSettings()
{
    // GroupBox4 is shown and hidden together with GroupBox3, so its visibility stands for the
    // extras being open.
    if (!GroupBox4->isHidden())
        return;
    ConfigFields defaults;
    // The defaults come from ConfigFields; the identifier is cleared and every check box is turned
    // off.
    defaults.resetExtras();
    Edit3->clear();
    CSpinEdit1->setValue(defaults.autorepeat);
    CSpinEdit2->setValue(defaults.wakeTimeout);
    for (QCheckBox* c : {CheckBox1, CheckBox2, CheckBox3, CheckBox4})
        c->setChecked(false);
}

void TForm1::SearchClick()
{
    // The search blocks this thread; the wait cursor and the immediate repaint make the yellow
    // state visible before it starts.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Shape2->setHatched(false);
    setStatus(u8("Ищем....."), QStringLiteral("-"), kYellow);
    repaint();

    const SearchOutcome found = session_.search();

    // Every outcome starts from the red no-device state, which the branches below overwrite.
    setStatus(u8("Нет устройств"), QStringLiteral("-"), kRed);
    Write->setEnabled(false);
    Label5->setText(QStringLiteral("?"));
    Label7->setText(QStringLiteral("?"));
    if (found.path == ReaderPath::Hid) {
        setStatus(u8("Найдено HID устройство"), u8("%1 HID устройств(о)").arg(found.hidDevices), kGreen);
        session_.startListener([this](std::string text) {
            // A copy crosses to the window's thread; a window gone by then drops it.
            QMetaObject::invokeMethod(
                this, [this, t = u8(text)] { onTestReport(t); }, Qt::QueuedConnection);
        });
    } else if (found.hidBusy) {
        // The reader is there but in another program's hands: no other reader stands in for it.
        setStatus(u8("Устройство занято другой программой"), u8("%1 HID устройств(о)").arg(found.hidDevices), kRed);
    } else if (found.path == ReaderPath::Serial) {
        setStatus(u8("Найдено RS232 устройство"), u8("COM%1 устройство").arg(found.comPort), kGreen);
    }
    // If the record cannot be read, the found status turns red but keeps its tooltip, and Write
    // stays disabled.
    if (found.path != ReaderPath::None) {
        if (found.recordRead) {
            // read_ keeps the fields decoded from the record as the base for later writes and
            // saves.
            read_ = ShowConfigRecord(found.record);
            showFields(read_, true);
            Label5->setText(u8(hexByte(read_.jumpers)));
            Label7->setText(u8(hexByte(read_.version)));
            Write->setEnabled(true);
        } else {
            // Writing back what was never read would blank the reader's settings.
            setStatus(u8("Ошибка чтения настроек устройства"), Label4->toolTip(), kRed);
        }
    }
    // This runs after showFields, so with the extras hidden the reader's extras give way to
    // defaults, and with them open the values read stay.
    ResetExtraSettings();
    // Starts the 500 ms indication, after which Timer1Timer hatches the strip.
    Timer1->start();
    QApplication::restoreOverrideCursor();
}

void TForm1::WriteClick()
{
    // Hidden extras are reset first, so a write with their group closed sends the defaults.
    ResetExtraSettings();
    const BuildResult built = BuildConfigRecord(fieldsFromControls());
    Shape2->setHatched(false);
    // A build failure, such as a template over 112 bytes, warns with the builder's reason and
    // writes nothing.
    if (!built.record) {
        setStatus(u8("Ошибка записи"), Label4->toolTip(), kRed);
        warn(u8(built.error));
    } else if (session_.write(*built.record) == 0) {
        setStatus(u8("Записано успешно"), Label4->toolTip(), kGreen);
        // The reader now holds these bytes: they are what an unedited field stands for.
        read_ = ShowConfigRecord(withReaderBytes(*built.record, read_));
        identifierValidator_->setTextRead(u8(read_.identifierRead.shown));
        templateValidator_->setTextRead(u8(read_.templateRead.shown));
    } else {
        setStatus(u8("Ошибка записи"), Label4->toolTip(), kRed);
    }
    Timer1->start();
}

void TForm1::RememberClick()
{
    const QString text = ComboBox1->currentText();
    // The item is added only after the INI write succeeds, so the list never shows a template that
    // was not saved.
    if (!SaveTemplate(ini_, str(text))) {
        warn(u8("Не удалось записать INI-файл"));
        return;
    }
    ComboBox1->addItem(text);
    ComboBox1->setEditText(text);
}

void TForm1::setExtrasShown(bool shown)
{
    GroupBox4->setVisible(shown);
    GroupBox3->setVisible(shown);
    Remember->setVisible(shown);
    Button1->setText(u8(shown ? kExtrasHide : kExtrasShow));
}

void TForm1::setConstructorShown(bool shown)
{
    GroupBox5->setVisible(shown);
    Button2->setText(u8(shown ? kConstructorHide : kConstructorShow));
}

void TForm1::Button1Click()
{
    // The constructor is closed before the extras toggle, so the two panels are never open
    // together.
    if (!GroupBox5->isHidden())
        setConstructorShown(false);
    ResetExtraSettings();
    // Toggles: a hidden group is opened, a shown one is closed.
    setExtrasShown(GroupBox4->isHidden());
}

void TForm1::Button2Click()
{
    // Opening or closing the constructor first closes the extras when they are open.
    if (!GroupBox4->isHidden())
        Button1Click();
    setConstructorShown(GroupBox5->isHidden());
}

void TForm1::GroupBox5Click()
{
    TemplateItem item;
    item.startByte = CSpinEdit3->value();
    item.byteCount = CSpinEdit4->value();
    // A cleared combo gives index -1, which the clamp maps to the first representation.
    item.representation = static_cast<Representation>(std::max(0, ComboBox2->currentIndex()));
    item.bitReverse = CheckBox5->isChecked();
    item.byteReverse = CheckBox6->isChecked();
    item.keepZeros = CheckBox7->isChecked();
    Label8->setText(u8(BuildTemplateItem(item)));
}

void TForm1::Button3Click()
{
    // Rebuilds the preview first, so the appended item matches the controls even if no change
    // signal fired.
    GroupBox5Click();
    const auto appended = AppendTemplateItem(str(ComboBox1->currentText()), str(Label8->text()));
    // No result means the item would push the template past 112 bytes; the template is left as it
    // was.
    if (!appended) {
        warn(u8("Элемент не помещается в строку (не больше 112 байт)"));
        return;
    }
    ComboBox1->setEditText(u8(*appended));
}

void TForm1::ManualReqClick()
{
    std::uint8_t code = 0;
    // No text means no report, so Edit1 is cleared and Shape1 turns red; a report turns it yellow,
    // unlike the green of the listener's reports.
    const auto text = session_.manualReport(code);
    Edit1->setText(text ? u8(*text) : QString());
    Shape1->setColor(text ? kYellow : kRed);
    Timer1->start();
}

void TForm1::onTestReport(const QString& text)
{
    Edit2->setText(text);
    Shape1->setColor(kGreen);
    Timer1->start();
}

void TForm1::Timer1Timer()
{
    // Ends both indications: Shape1 returns to white, and Shape2 stays hatched until the next
    // search or write clears it.
    Shape1->setColor(kWhite);
    Shape2->setHatched(true);
    Timer1->stop();
}

void TForm1::SaveToFileClick()
{
    // The record is built before a path is asked for, so an invalid template warns without opening
    // a dialog.
    const BuildResult built = BuildConfigRecord(fieldsFromControls());
    if (!built.record) {
        warn(u8(built.error));
        return;
    }
    const QString path = chooseRecordFile(true);
    if (path.isEmpty())
        return;
    std::string why;
    // Merged with read_, the file carries the version and jumpers the reader reported.
    if (!saveRecordFile(str(path), withReaderBytes(*built.record, read_), why))
        warn(u8("Не удалось записать файл ") + path + QStringLiteral(" (") + u8(why) + QStringLiteral(")"));
}

void TForm1::LoadFromFileClick()
{
    const QString path = chooseRecordFile(false);
    if (path.isEmpty())
        return;
    const auto text = platform::readRegularFile(str(path), kMaxRecordFile);
    if (!text) {
        warn(u8("Не удалось прочитать файл ") + path);
        return;
    }
    RecordFileError error;
    const auto record = parseRecordFile(*text, error);
    if (!record) {
        // The warning gives the parser's line number and reason; the controls and read_ stay as
        // they were.
        warn(u8("Файл %1, строка %2: %3").arg(path).arg(error.line).arg(u8(error.reason)));
        return;
    }
    // The file's bytes stand for its texts from now on, also those without a character.
    const ConfigFields f = ShowConfigRecord(withReaderBytes(*record, read_));
    read_ = f;
    // Extras stay only while their group is open: open it, or the next write would drop them.
    if (hasCustomExtras(f) && GroupBox4->isHidden()) {
        // The constructor is closed first, so extras and constructor are never shown together.
        if (!GroupBox5->isHidden())
            setConstructorShown(false);
        setExtrasShown(true);
    }
    // The extras go into their controls too; when they are defaults and the group stays closed,
    // those controls already hold defaults.
    showFields(f, true);
}

}  // namespace zelk::hidsetup::ui

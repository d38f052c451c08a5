// lvd_um's window offscreen: a simulated HID reader served in this process, a serial reader in
// readersim on a virtual COM port, and no reader at all.
#include "hidsetup/ui/setup_window.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>

#include "eventually.h"
#include "hidsetup/ui/shape.h"
#include "zelk/common/code_page.h"
#include "zelk/common/hex.h"
#include "zelk/hidsim/hid_sim_server.h"
#include "zelk/readersim/simulator.h"
#include "zelk/testsupport/fakes.h"
#include "zelk/testsupport/full_disk.h"
#include "zelk/testsupport/offscreen_app.h"
#include "zelk/testsupport/process.h"
#include "zelk/testsupport/scripted_prompter.h"
#include "zelk/testsupport/temp_env.h"
#include "zelk/widgets/widgets.h"

namespace zelk::hidsetup::ui {
namespace {

using hidsim::HidDeviceModel;

// Returns the application from the test support helper; SetUp calls it before any window is built,
// because Qt widgets can only be created once a QApplication exists.
QApplication& app()
{
    return testsupport::offscreenApplication("lvd_um_window_tests");
}

using widgets::u8;

// Lets queued calls and timers run until `done`.
template <class Pred>
bool Eventually(Pred done)
{
    // Each poll pumps the event loop for up to 10 ms, so queued invokeMethod calls from the
    // listener thread and timer timeouts are delivered between checks of done.
    return test::Eventually(done, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
}

using testsupport::artifactPath;

// Each test serves simulated HID devices through files under its temporary directory, opens the
// window over a fresh session, and reads results back from controls found by their object names.
// Message boxes and file dialogs go to the scripted prompter instead of the screen.
class SetupWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        // The ports directory is created first and then the port-directory variable is pointed at
        // it; setenv's third argument 1 overwrites what portDir set at construction, so each test
        // starts with its own empty directory.
        dir.mkdir("ports");
        ::setenv("ZELK_PORT_DIR", dir.file("ports").c_str(), 1);
        // Routes boxes and dialogs to this test's prompter; TearDown clears it so no later test
        // reaches a prompter that has already been destroyed.
        widgets::setPrompter(&prompts);
    }
    void TearDown() override { widgets::setPrompter(nullptr); }

    // A reader that holds its own extras, so that the window's resets show.
    void ServeReader(bool withReader = true)
    {
        // The server and the HID system that Open builds share the dir/hid path. ServeReader must
        // run before Open, because the window searches in its constructor.
        server = std::make_unique<hidsim::HidSimServer>(dir.file("hid"));
        if (withReader) {
            HidDeviceModel m = hidsim::makeReaderModel();
            const std::string id = "READER1";
            // The identifier field starts at record byte 3, and "READER1" fills seven of its eight
            // bytes.
            std::copy(id.begin(), id.end(), m.record.begin() + 3);
            // Byte 11 holds the autorepeat; after a search with the extras open, CSpinEdit1 shows
            // 9.
            m.record[11] = 9;
            m.record[12] = 0x83;  // low power, wake-up time-out 3
            server->addDevice(std::move(m));
        } else {
            // The only device is a keyboard, so the HID search has no reader, and the window
            // reports "Нет устройств" unless a serial reader answers.
            server->addDevice(hidsim::makeKeyboardModel("ZELK (www.zelk.ru)"));
        }
        std::string error;
        // A failed start ends the test here and prints the server's reason.
        ASSERT_TRUE(server->start(&error)) << error;
    }

    // Builds the window's dependencies fresh on each call, in order: the session refers to the HID
    // system and the link, and the window refers to the session. These members must therefore
    // outlive the returned window.
    std::unique_ptr<TForm1> Open(const std::string& help = "")
    {
        system = platform::makeSimulatedHidSystem(dir.file("hid"));
        link = std::make_unique<readerlink::ReaderLink>();
        // Uses the setup tool's serial policy, so a serial reader is accepted at whatever speed it
        // answers.
        link->setPolicy(kSerialLinkPolicy);
        session = std::make_unique<SetupSession>(*system, *link);
        // Without an explicit help path the window gets a file that does not exist, so RichEdit1
        // keeps the built-in help text.
        auto w =
            std::make_unique<TForm1>(*session, ini, QString::fromStdString(help.empty() ? dir.file("none.rtf") : help));
        // The search already ran in the constructor, so status and fields can be checked as soon
        // as this returns.
        w->show();
        return w;
    }

    template <class T>
    static T* find(QWidget* root, const char* name)
    {
        // Controls are found by the object names that buildControls sets, so renaming one there
        // breaks these lookups.
        return testsupport::findControl<T>(root, name);
    }

    // Returns device 0's current record as hex with no separator, two characters per byte. A byte
    // offset therefore maps to twice that in substr: byte 3 starts at character 6.
    std::string Record()
    {
        std::string hex;
        server->withDevice(0, [&](HidDeviceModel& m) { hex = common::toHex(m.record, ""); });
        return hex;
    }

    testsupport::TempDir dir;
    testsupport::ScopedEnv portDir{"ZELK_PORT_DIR", nullptr};
    // In-memory INI that the window reads its saved templates from and that Remember writes to.
    testsupport::MemoryIni ini;
    // The window's only boxes are warnings: their texts.
    testsupport::ScriptedPrompter prompts{[](const widgets::Box& box) { return box.text.toStdString(); }};
    // Refers to the prompter's list of shown box texts, so each warning the window raises shows up
    // here as its text.
    std::vector<std::string>& warnings = prompts.shown;
    // The members are declared in dependency order. Destruction runs from the bottom up, so the
    // session goes before the link and the system it refers to.
    std::unique_ptr<hidsim::HidSimServer> server;
    std::unique_ptr<platform::HidSystem> system;
    std::unique_ptr<readerlink::ReaderLink> link;
    std::unique_ptr<SetupSession> session;
};

TEST_F(SetupWindowTest, HidReaderIsFoundAndShownWithTheExtrasAtTheirDefaults)
{
    ServeReader();
    auto w = Open();
    EXPECT_EQ(w->windowTitle(), u8("ЛВД setup 0.5 (www.zelk.ru)"));
    auto* label = find<QLabel>(w.get(), "Label4");
    EXPECT_EQ(label->text(), u8("Найдено HID устройство"));
    EXPECT_EQ(label->toolTip(), u8("1 HID устройств(о)"));
    EXPECT_TRUE(find<QPushButton>(w.get(), "Write")->isEnabled());
    // ComboBox1 was cleared before the search, so this template comes from the served record and
    // not from the INI list.
    EXPECT_EQ(find<QComboBox>(w.get(), "ComboBox1")->currentText(), u8("%01.D"));
    // Label7 shows the version and Label5 the jumpers, each as two hex digits.
    EXPECT_EQ(find<QLabel>(w.get(), "Label7")->text(), u8("12"));
    EXPECT_EQ(find<QLabel>(w.get(), "Label5")->text(), u8("01"));
    auto* shape = find<TShape>(w.get(), "Shape2");
    EXPECT_EQ(shape->color(), QColor(Qt::green));
    EXPECT_FALSE(shape->hatched());
    // The extras are hidden, so what the reader held gives way to the defaults.
    EXPECT_EQ(find<QLineEdit>(w.get(), "Edit3")->text(), QString());
    EXPECT_EQ(find<QSpinBox>(w.get(), "CSpinEdit1")->value(), 0);
    EXPECT_EQ(find<QSpinBox>(w.get(), "CSpinEdit2")->value(), 6);
    EXPECT_FALSE(find<QCheckBox>(w.get(), "CheckBox4")->isChecked());
    // 500 ms later the strip turns hatched.
    auto* timer = find<QTimer>(w.get(), "Timer1");
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 500);
    // Calls the timeout slot directly instead of waiting 500 ms; the slot hatches Shape2 and stops
    // the timer.
    w->Timer1Timer();
    EXPECT_TRUE(shape->hatched());
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(find<QTextEdit>(w.get(), "RichEdit1")->toPlainText().contains(u8("support@zelk.ru")), true);
    // Saves a screenshot as a test artifact; nothing is compared against it.
    w->grab().save(artifactPath(QStringLiteral("lvd_um_found.png")));
}

TEST_F(SetupWindowTest, ExtrasAndConstructorToggleAndReset)
{
    ServeReader();
    auto w = Open();
    auto* extras = find<QGroupBox>(w.get(), "GroupBox3");
    auto* test = find<QGroupBox>(w.get(), "GroupBox4");
    auto* constructor = find<QGroupBox>(w.get(), "GroupBox5");
    auto* remember = find<QPushButton>(w.get(), "Remember");
    auto* b1 = find<QPushButton>(w.get(), "Button1");
    auto* b2 = find<QPushButton>(w.get(), "Button2");
    auto* edit3 = find<QLineEdit>(w.get(), "Edit3");
    EXPECT_TRUE(extras->isHidden() && test->isHidden() && constructor->isHidden() && remember->isHidden());

    b1->click();
    EXPECT_FALSE(extras->isHidden() || test->isHidden() || remember->isHidden());
    EXPECT_EQ(b1->text(), u8("дополнительные возможности <<<"));
    // Opening shows the defaults, not what the reader holds ...
    EXPECT_EQ(edit3->text(), QString());
    // ... and a search while open fills them from the reader.
    find<QPushButton>(w.get(), "Search")->click();
    EXPECT_EQ(edit3->text(), u8("READER1"));
    EXPECT_EQ(find<QSpinBox>(w.get(), "CSpinEdit1")->value(), 9);
    // Byte 0x83 gives wake-up 3 and low power, which CheckBox4 shows.
    EXPECT_EQ(find<QSpinBox>(w.get(), "CSpinEdit2")->value(), 3);
    EXPECT_TRUE(find<QCheckBox>(w.get(), "CheckBox4")->isChecked());

    // The constructor closes the extras; the extras close the constructor.
    b2->click();
    EXPECT_TRUE(extras->isHidden() && test->isHidden());
    EXPECT_FALSE(constructor->isHidden());
    EXPECT_EQ(b2->text(), u8("Скрыть конструктор <<<"));
    EXPECT_EQ(b1->text(), u8("дополнительные возможности >>>"));
    // Reopening the extras resets them: Button1Click runs ResetExtraSettings while GroupBox4 is
    // still hidden, so the READER1 shown earlier is cleared.
    b1->click();
    EXPECT_TRUE(constructor->isHidden());
    EXPECT_FALSE(extras->isHidden());
    EXPECT_EQ(b2->text(), u8("Конструктор строки >>>"));
    EXPECT_EQ(edit3->text(), QString());
}

TEST_F(SetupWindowTest, WriteSendsTheTemplateAndDefaultExtrasWhileTheyAreHidden)
{
    ServeReader();
    auto w = Open();
    // The Cyrillic text fits because the record is in windows-1251, one byte per letter.
    find<QComboBox>(w.get(), "ComboBox1")->setEditText(u8("Карта %33fc.D"));
    find<QPushButton>(w.get(), "Write")->click();
    EXPECT_EQ(find<QLabel>(w.get(), "Label4")->text(), u8("Записано успешно"));
    EXPECT_EQ(find<TShape>(w.get(), "Shape2")->color(), QColor(Qt::green));
    // 03, version and jumpers kept by the reader, an empty identifier, autorepeat 0, wake-up 6,
    // then "Карта %33fc.D" in windows-1251.
    const std::string expected =
        "031201"
        "0000000000000000"
        "00"
        "06"
        "000000" +
        common::toHex(ByteView(reinterpret_cast<const std::uint8_t*>("\xCA\xE0\xF0\xF2\xE0 %33fc.D"), 13), "");
    // Only as many hex characters as expected holds are compared; the bytes after the template are
    // not checked.
    EXPECT_EQ(Record().substr(0, expected.size()), expected);

    // A refused feature write is "Ошибка записи" and no port is searched.
    server->withDevice(0, [](HidDeviceModel& m) { m.faults.setFeature = 1; });
    find<QPushButton>(w.get(), "Write")->click();
    EXPECT_EQ(find<QLabel>(w.get(), "Label4")->text(), u8("Ошибка записи"));
    EXPECT_EQ(find<TShape>(w.get(), "Shape2")->color(), QColor(Qt::red));
    // The failed HID write did not fall back to serial: the link was never opened, and its port
    // number still reads 1.
    EXPECT_FALSE(link->IsOpen());
    EXPECT_EQ(link->PortNumber(), 1u);

    // A template too long for the record is refused with a message, nothing written.
    std::string longText;
    // The 113 letters take 113 bytes in windows-1251, one more than the 112-byte limit the warning
    // names.
    for (int i = 0; i < 113; ++i)
        longText += "Ж";
    const std::string before = Record();
    find<QComboBox>(w.get(), "ComboBox1")->setEditText(QString::fromStdString(longText));
    find<QPushButton>(w.get(), "Write")->click();
    // setEditText does not run the validator, so the text reaches BuildConfigRecord, and its error
    // becomes the warning.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("112"), std::string::npos);
    EXPECT_EQ(Record(), before);
    // Typing cannot get there: the field refuses what does not fit.
    QString typed = QString::fromStdString(longText);
    int pos = 0;
    // The validator is called directly, as typing would call it; it ignores pos.
    EXPECT_EQ(find<QComboBox>(w.get(), "ComboBox1")->lineEdit()->validator()->validate(typed, pos),
              QValidator::Invalid);
    QString nine = u8("ДВЕРЬ-123");
    // Nine characters are refused by an identifier field of eight bytes.
    EXPECT_EQ(find<QLineEdit>(w.get(), "Edit3")->validator()->validate(nine, pos), QValidator::Invalid);
}

TEST_F(SetupWindowTest, TestReportsArriveThroughTheListenerAndOnRequest)
{
    ServeReader();
    auto w = Open();
    auto* edit2 = find<QLineEdit>(w.get(), "Edit2");
    auto* edit1 = find<QLineEdit>(w.get(), "Edit1");
    auto* shape1 = find<TShape>(w.get(), "Shape1");
    // Waits until the listener started by the search has opened device 0, so the reports below are
    // not emitted too early.
    ASSERT_TRUE(Eventually([&] { return server->isOpen(0); }));
    // The report built with 4 must not show: Edit2 ends up with the text of the one built with 3.
    server->emitReport(0, HidDeviceModel::testReport(4, "other id"));
    server->emitReport(0, HidDeviceModel::testReport(3, "\xCA\xE0\xF0\xF2\xE0 0A1B2C3D"));
    // The text crosses threads through a queued call, so it only appears once Eventually pumps
    // events.
    ASSERT_TRUE(Eventually([&] { return !edit2->text().isEmpty(); }));
    EXPECT_EQ(edit2->text(), u8("Карта 0A1B2C3D"));
    EXPECT_EQ(shape1->color(), QColor(Qt::green));
    w->Timer1Timer();
    EXPECT_EQ(shape1->color(), QColor(Qt::white));

    find<QPushButton>(w.get(), "ManualReq")->click();
    EXPECT_EQ(edit1->text(), u8("Карта 0A1B2C3D"));
    EXPECT_EQ(shape1->color(), QColor(Qt::yellow));
    // With input reads failing, manualReport gives no text, so Edit1 empties and Shape1 turns red.
    server->withDevice(0, [](HidDeviceModel& m) { m.faults.getInput = 1; });
    find<QPushButton>(w.get(), "ManualReq")->click();
    EXPECT_EQ(edit1->text(), QString());
    EXPECT_EQ(shape1->color(), QColor(Qt::red));
    // Closing the window stops the listener before anything goes.
    w.reset();
    EXPECT_FALSE(session->listenerRunning());
}

TEST_F(SetupWindowTest, AFailedRecordReadKeepsWriteDisabled)
{
    ServeReader();
    // Feature reads fail, so the search finds the reader but gets no record from it.
    server->withDevice(0, [](HidDeviceModel& m) { m.faults.getFeature = 1; });
    auto w = Open();
    EXPECT_EQ(find<QLabel>(w.get(), "Label4")->text(), u8("Ошибка чтения настроек устройства"));
    EXPECT_EQ(find<TShape>(w.get(), "Shape2")->color(), QColor(Qt::red));
    EXPECT_FALSE(find<QPushButton>(w.get(), "Write")->isEnabled());
    // The failure set to 1 no longer applies to this second search, which reads the record and
    // enables Write.
    find<QPushButton>(w.get(), "Search")->click();
    EXPECT_TRUE(find<QPushButton>(w.get(), "Write")->isEnabled());
}

TEST_F(SetupWindowTest, NothingFoundIsRedWithWriteDisabled)
{
    ServeReader(false);
    auto w = Open();
    EXPECT_EQ(find<QLabel>(w.get(), "Label4")->text(), u8("Нет устройств"));
    EXPECT_EQ(find<QLabel>(w.get(), "Label4")->toolTip(), u8("-"));
    EXPECT_EQ(find<TShape>(w.get(), "Shape2")->color(), QColor(Qt::red));
    EXPECT_FALSE(find<QPushButton>(w.get(), "Write")->isEnabled());
    EXPECT_EQ(find<QLabel>(w.get(), "Label7")->text(), u8("?"));
    EXPECT_EQ(find<QLabel>(w.get(), "Label5")->text(), u8("?"));
    // The timer started at the end of the search hatches the strip even when nothing was found.
    w->Timer1Timer();
    EXPECT_TRUE(find<TShape>(w.get(), "Shape2")->hatched());
}

TEST_F(SetupWindowTest, SerialReaderOnReadersimIsFoundAndWritten)
{
    // There is no HID reader, so the search goes on to the serial ports and finds the simulator on
    // COM2.
    ServeReader(false);
    const std::string control = dir.file("rs.ctl");
    testsupport::Process sim;
    // The simulator answers at 57600 and takes control lines through a file, which the test uses
    // to query it and inject failures.
    ASSERT_TRUE(
        sim.start(testsupport::programPath("readersim"), {"--com", "2", "--speed", "57600", "--control", control}));
    // Waits up to 10 s for the ready line and prints the simulator's output on failure.
    ASSERT_TRUE(sim.waitForLine("readersim: ready", 10000)) << sim.output();
    // Sends one control line with a 5 s time-out and returns the reply, or the error text when
    // there is none, so a failed request shows up in the comparison.
    auto ctl = [&](const std::string& line) {
        std::string error;
        const auto reply = sim::controlRequest(control, line, 5000, &error);
        return reply ? *reply : error;
    };

    auto w = Open();
    auto* label = find<QLabel>(w.get(), "Label4");
    EXPECT_EQ(label->text(), u8("Найдено RS232 устройство"));
    EXPECT_EQ(label->toolTip(), u8("COM2 устройство"));
    EXPECT_EQ(find<QComboBox>(w.get(), "ComboBox1")->currentText(), u8("%03.D"));
    // Label7 shows version 21 as two hex digits, unlike the HID reader's 12.
    EXPECT_EQ(find<QLabel>(w.get(), "Label7")->text(), u8("21"));
    // Found at its own speed and left there.
    EXPECT_EQ(ctl("get speed"), "ok 57600");

    find<QComboBox>(w.get(), "ComboBox1")->setEditText(u8("N%03D"));
    find<QPushButton>(w.get(), "Write")->click();
    EXPECT_EQ(label->text(), u8("Записано успешно"));
    const std::string setup = ctl("get setup");
    // Version 21 stays the reader's; "N%03D" from byte 16.
    EXPECT_EQ(setup.substr(0, 3 + 2 * 22),
              "ok 03210000000000000000000006000000"
              "4E2530334400");

    // A refused write is "Ошибка записи" and leaves the reader's record as it was.
    ctl("set setup-refuse 1");
    find<QComboBox>(w.get(), "ComboBox1")->setEditText(u8("other"));
    find<QPushButton>(w.get(), "Write")->click();
    EXPECT_EQ(label->text(), u8("Ошибка записи"));
    EXPECT_EQ(find<TShape>(w.get(), "Shape2")->color(), QColor(Qt::red));
    // The record compared is the one from the successful write above.
    EXPECT_EQ(ctl("get setup"), setup);

    // A short answer is no record: red, and Write stays off.
    ctl("fault short");
    find<QPushButton>(w.get(), "Search")->click();
    EXPECT_EQ(label->text(), u8("Ошибка чтения настроек устройства"));
    EXPECT_FALSE(find<QPushButton>(w.get(), "Write")->isEnabled());
    // The window goes first. Resetting the link then closes it while the simulator process is
    // still running; otherwise the fixture would destroy it only after sim.
    w.reset();
    link.reset();
}

TEST_F(SetupWindowTest, ConstructorBuildsAndAppendsItems)
{
    ServeReader();
    auto w = Open();
    // The preview shows "-" until a constructor control changes.
    EXPECT_EQ(find<QLabel>(w.get(), "Label8")->text(), u8("-"));
    find<QPushButton>(w.get(), "Button2")->click();
    find<QSpinBox>(w.get(), "CSpinEdit3")->setValue(3);
    find<QSpinBox>(w.get(), "CSpinEdit4")->setValue(4);
    auto* list = find<QComboBox>(w.get(), "ComboBox2");
    ASSERT_EQ(list->count(), 6);
    EXPECT_EQ(list->itemText(0), u8("Шестнадцатиричный"));
    list->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, the signal the window listens to, so the test emits
    // it by hand.
    emit list->activated(1);
    find<QCheckBox>(w.get(), "CheckBox6")->click();
    find<QCheckBox>(w.get(), "CheckBox7")->click();
    EXPECT_EQ(find<QLabel>(w.get(), "Label8")->text(), u8("%33fc.D"));
    find<QPushButton>(w.get(), "Button3")->click();
    // Button3 appends the preview to the template that the search put in ComboBox1.
    EXPECT_EQ(find<QComboBox>(w.get(), "ComboBox1")->currentText(), u8("%01.D%33fc.D"));
    w->grab().save(artifactPath(QStringLiteral("lvd_um_constructor.png")));

    // Remember keeps the template under the next free key.
    find<QPushButton>(w.get(), "Button1")->click();
    find<QPushButton>(w.get(), "Remember")->click();
    // The INI starts empty, so the first free key is 0.
    EXPECT_EQ(ini.read("FStrings", "0"), "%01.D%33fc.D");
}

TEST_F(SetupWindowTest, RecordSavedToAndLoadedFromAFile)
{
    ServeReader();
    // A template saved under key 0 is loaded into ComboBox1's list before the search.
    ini.write("FStrings", "0", "%01D");
    auto w = Open();
    EXPECT_EQ(find<QComboBox>(w.get(), "ComboBox1")->itemText(0), u8("%01D"));
    // Two save answers are queued, one for each SaveToFile click below.
    prompts.saveFiles = {u8(dir.file("site.lvd")), u8(dir.file("site.lvd"))};
    find<QPushButton>(w.get(), "SaveToFile")->click();
    const std::string saved = dir.read("site.lvd");
    // The file carries the version and jumpers the reader reported, together with the empty
    // default identifier.
    EXPECT_NE(saved.find("version 12\njumpers 01\nidentifier \"\"\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("template \"%01.D\"\n"), std::string::npos) << saved;
    EXPECT_TRUE(warnings.empty());
    // A save that fails says so, and the file is as it was.
    {
        // The disk fills after half the file's size, so the second save fails part way, and the
        // old content must survive it.
        testsupport::ScopedFullDisk full(saved.size() / 2);
        find<QComboBox>(w.get(), "ComboBox1")->setEditText(u8("%01D"));
        find<QPushButton>(w.get(), "SaveToFile")->click();
    }
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("Не удалось записать файл"), std::string::npos) << warnings[0];
    EXPECT_EQ(dir.read("site.lvd"), saved);
    warnings.clear();

    dir.write("door.lvd", "identifier \"ДВЕРЬ\"\nautorepeat 12\ntemplate \"No %01D\"\n");
    prompts.openFiles = {u8(dir.file("door.lvd"))};
    find<QPushButton>(w.get(), "LoadFromFile")->click();
    // Extras other than the defaults open their group, or the next write would drop them.
    EXPECT_FALSE(find<QGroupBox>(w.get(), "GroupBox3")->isHidden());
    EXPECT_EQ(find<QLineEdit>(w.get(), "Edit3")->text(), u8("ДВЕРЬ"));
    w->grab().save(artifactPath(QStringLiteral("lvd_um_extras.png")));
    EXPECT_EQ(find<QSpinBox>(w.get(), "CSpinEdit1")->value(), 12);
    find<QPushButton>(w.get(), "Write")->click();
    // Hex characters 6 to 25 are record bytes 3 to 12: the identifier's eight bytes, the
    // autorepeat at byte 11, and byte 12.
    EXPECT_EQ(
        Record().substr(6, 10 * 2),
        common::toHex(ByteView(reinterpret_cast<const std::uint8_t*>("\xC4\xC2\xC5\xD0\xDC\0\0\0\x0C\x06"), 10), ""));

    dir.write("bad.lvd", "template \"x\"\nautorepeat 300\n");
    prompts.openFiles = {u8(dir.file("bad.lvd"))};
    find<QPushButton>(w.get(), "LoadFromFile")->click();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("строка 2"), std::string::npos) << warnings[0];
    EXPECT_EQ(find<QComboBox>(w.get(), "ComboBox1")->currentText(), u8("No %01D"));
}

TEST_F(SetupWindowTest, AReaderHeldByAnotherProgramIsShownBusy)
{
    ServeReader();
    auto system2 = platform::makeSimulatedHidSystem(dir.file("hid"));
    // A second HID system over the same files opens the reader first, as another program would.
    CHIDDevice holder(*system2);
    ASSERT_EQ(holder.Open(0, 0), kHidOk);
    auto w = Open();
    EXPECT_EQ(find<QLabel>(w.get(), "Label4")->text(), u8("Устройство занято другой программой"));
    EXPECT_FALSE(find<QPushButton>(w.get(), "Write")->isEnabled());
    // Once the reader is released, a new search finds it free.
    holder.Close();
    find<QPushButton>(w.get(), "Search")->click();
    EXPECT_EQ(find<QLabel>(w.get(), "Label4")->text(), u8("Найдено HID устройство"));
    EXPECT_TRUE(find<QPushButton>(w.get(), "Write")->isEnabled());
}

TEST_F(SetupWindowTest, HelpFileIsShown)
{
    ServeReader(false);
    // The help file is RTF read from beside the test programs and shown in RichEdit1 as HTML.
    auto w = Open(testsupport::programPath("LVD_UM_HELP.rtf"));
    EXPECT_TRUE(find<QTextEdit>(w.get(), "RichEdit1")->toPlainText().contains(u8("Настройка считывателей ЛВД")));
    EXPECT_TRUE(find<QTextEdit>(w.get(), "RichEdit1")->isReadOnly());
}

}  // namespace
}  // namespace zelk::hidsetup::ui

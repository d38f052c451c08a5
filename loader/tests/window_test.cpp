// The loader's window, offscreen, against bootsim on a virtual COM port, UDP and TCP. Every test
// also checks that no control was changed off the window's thread: by the binding's own count
// and by Qt's warnings about objects used across threads.
#include <atomic>
#include <deque>
#include <functional>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

#include "boot_sim_rig.h"
#include "loader/ui/bootloader_dlg.h"
#include "loader/ui/dialogs.h"
#include "loader/ui/gui_call.h"
#include "loader/ui/io_monitor_dlg.h"
#include "loader/ui/prompter.h"
#include "loader/ui/widgets.h"
#include "zelk/loader/settings_file.h"
#include "zelk/testsupport/full_disk.h"
#include "zelk/testsupport/offscreen_app.h"
#include "zelk/testsupport/scripted_prompter.h"

namespace zelk::loader::ui {
namespace {

using test::Firmware;
using test::kCom;
using test::SimRig;

// Each fixture's SetUp and the GuiCall test call this first, so the single offscreen application
// exists before any widget is built.
QApplication& app()
{
    return testsupport::offscreenApplication("loader_window_tests");
}

// Atomic because Qt may call the message handler from whatever thread emits the warning, including
// a load's worker thread.
std::atomic<int> threadWarnings{0};

// The message is counted before the size-hints filter, so a thread warning still counts even if it
// were also one of the suppressed notes.
void watchQtMessages(QtMsgType, const QMessageLogContext&, const QString& text)
{
    // "Cannot create children for a parent that is in a different thread", "Timers cannot be
    // started from another thread", ...
    if (text.contains(QLatin1String("thread"), Qt::CaseInsensitive))
        ++threadWarnings;
    // Only the printing is skipped for these notes; the counter above has already seen the text.
    if (text.contains(QLatin1String("propagateSizeHints")))
        return;  // the offscreen platform's note on every dialog
    std::fprintf(stderr, "qt: %s\n", text.toLocal8Bit().constData());
}

// Every message box as "<caption>: <text>".
std::string boxLine(const widgets::Box& box)
{
    // ScriptedPrompter records every box in this form, which is why expectations such as
    // "Информация: ..." carry the caption, a colon and a space before the text.
    return (box.caption + QStringLiteral(": ") + box.text).toStdString();
}

using testsupport::artifactPath;
using testsupport::pressKey;
using testsupport::ScriptedPrompter;
using testsupport::waitUntil;

std::string str(const QString& s)
{
    return s.toStdString();
}

// Com selects connect type 0; Udp and Tcp both select connect type 2 and differ only in protocol
// type and in which simulator port is used.
enum class Link { Com, Udp, Tcp };

// Each test gets a fresh simulator rig, program folder and settings file, and a prompter that
// answers dialogs from scripted queues instead of a user.
class LoaderWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        // The prompter is installed before any window exists, so boxes raised during startup are
        // already captured.
        setPrompter(&prompts);
        // Reset before the handler goes in, so a warning left over from an earlier test cannot
        // fail this one.
        threadWarnings = 0;
        previous_ = qInstallMessageHandler(watchQtMessages);
    }
    void TearDown() override
    {
        // The previous handler is restored before the checks, so output from later tests goes
        // where it went before this fixture.
        qInstallMessageHandler(previous_);
        setPrompter(nullptr);
        // Both thread checks run after every test: Qt's own cross-thread warnings and the window's
        // count of controls touched off its thread must each be zero.
        EXPECT_EQ(threadWarnings, 0);
        EXPECT_EQ(CBootloaderDlg::offThreadTouches(), 0);
    }

    // An empty command line means no firmware path is given, so startup searches the program
    // folder instead.
    std::unique_ptr<CBootloaderDlg> openWindow(const std::string& commandLine = "")
    {
        CBootloaderDlg::Options o;
        o.commandLinePath = commandLine;
        o.programDir = programDir.path();
        // Values written through the QSettings member may still sit in its cache; syncing puts
        // them in the file that the SettingsFile store reads.
        settings.sync();  // the window reads the file itself
        auto w = std::make_unique<CBootloaderDlg>(store, o);
        w->show();
        // Startup finishes asynchronously, so the window is only handed back once it reports done;
        // a timeout is recorded as a failure but the window is still returned.
        EXPECT_TRUE(waitUntil([&] { return w->startupDone(); }));
        return w;
    }

    // A window whose load waits for a device that never answers.
    std::unique_ptr<CBootloaderDlg> openWaitingLoad()
    {
        EXPECT_NO_FATAL_FAILURE(rig.startSim({"--silent", "1000"}));
        useLink(Link::Com);
        // The firmware path goes in as the command line, so startup reads it without searching or
        // asking.
        auto w = openWindow(firmwareFile(Firmware().text));
        // The returned window already has a running session, which the closing and destruction
        // tests rely on.
        w->IDC_START->click();
        EXPECT_TRUE(waitUntil([&] { return w->engine().running(); }));
        return w;
    }

    void useLink(Link link)
    {
        settings.setValue(QStringLiteral("Settings/CommNum"), kCom);
        settings.setValue(QStringLiteral("Settings/DefaultBaudRate"), 9600);
        settings.setValue(QStringLiteral("Settings/ConnectType"), link == Link::Com ? 0 : 2);
        settings.setValue(QStringLiteral("Settings/StrIp"), QStringLiteral("1.0.0.127"));
        // The rig reports its ports as strings, so they are turned into integers here; the COM
        // case also writes the UDP port, which it does not use.
        settings.setValue(QStringLiteral("Settings/IpPort"),
                          QString::fromStdString(link == Link::Tcp ? rig.tcpPort() : rig.udpPort()).toInt());
        // Protocol type 1 selects TCP and 0 selects UDP under the same network connect type.
        settings.setValue(QStringLiteral("Settings/ProtocolType"), link == Link::Tcp ? 1 : 0);
        // The simulator on this machine holds the device's port number itself.
        settings.setValue(QStringLiteral("Settings/UdpLocalPort"), 0);
    }

    std::string firmwareFile(const std::string& text, const std::string& name = "fw.hex")
    {
        // The file is written into the rig's folder, not the program folder, so no startup search
        // ever finds it there.
        rig.dir().write(name, text);
        return rig.dir().file(name);
    }

    // A session counts as ended only when the engine has stopped and the start button has gone
    // back from its stop caption to its load caption.
    static bool idle(CBootloaderDlg& w) { return !w.engine().running() && w.IDC_START->text() == u8("Загрузить ПО"); }
    static std::string title(CBootloaderDlg& w) { return str(w.windowTitle()); }
    static std::string log(CBootloaderDlg& w) { return str(w.IDC_SESSION_LOG->toPlainText()); }
    static std::string monitorText(CBootloaderDlg& w)
    {
        // The monitor field fills itself in later, so pending lines are flushed first to make the
        // text complete when it is read.
        w.monitor()->flush();
        return str(w.monitor()->IDC_MONITOR_TEXT->toPlainText());
    }
    // Read back by the toolkit's own settings reader: the file stays in the form it takes.
    QVariant stored(const char* key)
    {
        // Syncing also rereads the file, so the value returned is whatever the window last wrote,
        // not this object's cached copy.
        settings.sync();
        return settings.value(QLatin1String(key));
    }

    // Declared first so it is built first: the settings and store below take their file path from
    // rig.dir().
    SimRig rig;
    testsupport::TempDir programDir;
    // Both the test's QSettings and the window's store point at the same file: the test writes its
    // setup here and reads results back here.
    QSettings settings{QString::fromStdString(rig.dir().file("bootloader.conf")), QSettings::IniFormat};
    SettingsFile store{rig.dir().file("bootloader.conf")};
    // Scripted answers are consumed in order: handlers per dialog, answers per question, saveFiles
    // per save dialog.
    ScriptedPrompter prompts{boxLine};

private:
    // Holds the handler that was active before SetUp, so TearDown can put it back.
    QtMessageHandler previous_ = nullptr;
};

// This test runs without the fixture, so it has to create the application itself.
TEST(GuiCall, RunsOnTheWindowsThreadAndLetsGoWhenDetached)
{
    app();
    QObject window;
    // The GuiCall is bound to an object owned by this thread, which makes this thread the one its
    // calls run on.
    GuiCall gui(&window);
    std::atomic<int> result{0};
    std::atomic<bool> onWindowThread{false};
    std::thread worker([&] {
        // The lambda runs on this window's thread, while the worker blocks inside call until it
        // returns; -1 is what call returns if the work never runs.
        result = gui.call(
            [&] {
                onWindowThread = gui.onGuiThread();
                return 7;
            },
            -1);
    });
    // Both 7 and the fallback -1 are nonzero, so this wait ends either way. The worker can only
    // finish once this thread handles the posted work, so waiting comes before join.
    ASSERT_TRUE(waitUntil([&] { return result != 0; }));
    worker.join();
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(onWindowThread);

    // Whether the call was posted before the window went away or not, its caller is let go with
    // the fallback and its work never runs.
    std::atomic<bool> ran{false};
    std::thread waiting([&] {
        result = gui.call(
            [&] {
                ran = true;
                return 1;
            },
            -1);
    });
    // Detaching while the second worker may or may not have posted yet covers both orders that the
    // comment above describes.
    gui.detach();
    waiting.join();
    EXPECT_EQ(result, -1);
    // Any work still queued is handled here, so the check below shows it was dropped rather than
    // just not run yet.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

TEST_F(LoaderWindowTest, StartupFindsItsFirmware)
{
    {
        // Exactly one firmware file in the program folder: read without asking.
        programDir.write("fw.HEX", Firmware().text);
        // Each block scopes its own window, which is destroyed before the next block writes files
        // or opens another.
        auto w = openWindow();
        EXPECT_EQ(str(w->IDC_FILE_PATH->text()), programDir.file("fw.HEX"));
        EXPECT_EQ(str(w->IDC_LISTING->toPlainText()), "ПРОШИВКА №1\n");
        EXPECT_TRUE(prompts.dialogs.empty());
        EXPECT_TRUE(prompts.openAsked.empty());
        EXPECT_TRUE(w->IDC_START->isEnabled());
        EXPECT_TRUE(w->IDC_FILE_INFO->isEnabled());
        // COM1 does not exist here: the refresh finds it busy, without a message.
        EXPECT_EQ(str(w->IDC_CONN_LABEL->text()), "Занят!");
        EXPECT_EQ(w->picture, StatusPicture::PortBusy);
        EXPECT_TRUE(prompts.shown.empty());
    }
    {
        // Several: the file list, in the order found; the second one is taken.
        programDir.write("a.cod", Firmware(";NAME=RD\r\n").text);
        // The list starts on row 0; moving to row 1 and pressing OK picks a.cod, the second file
        // in the order found.
        prompts.handlers.push_back([](QDialog& d) {
            auto& list = dynamic_cast<CFileListDlg&>(d);
            EXPECT_EQ(list.IDC_FILE_LIST->rowCount(), 2);
            EXPECT_EQ(list.IDC_FILE_LIST->currentRow(), 0);
            list.IDC_FILE_LIST->setCurrentCell(1, 0);
            list.IDOK->click();
            return d.result();
        });
        // fw.HEX is still in the program folder from the block above, so this startup finds two
        // files.
        auto w = openWindow();
        EXPECT_EQ(prompts.dialogs, std::vector<std::string>{"Список файлов для загрузки"});
        EXPECT_EQ(str(w->IDC_FILE_PATH->text()), programDir.file("a.cod"));
        EXPECT_NE(str(w->IDC_LISTING->toPlainText()).find("  - Имя: RD"), std::string::npos);
    }
    {
        // A file on the command line that cannot be read: the window says why and has no file.
        auto w = openWindow(programDir.file("missing.hex"));
        // With an unreadable file, this fixed text takes the place of a path, and the status line
        // carries the system's error text.
        EXPECT_EQ(str(w->IDC_FILE_PATH->text()), "ФАЙЛ ПРОШИВКИ НЕ БЫЛ ОТКРЫТ!");
        EXPECT_EQ(str(w->IDC_STATUS->text()),
                  "Файл прошивки не прочитан: " + programDir.file("missing.hex") + " (No such file or directory)");
        EXPECT_FALSE(w->IDC_START->isEnabled());
    }
    {
        // None: the open-file dialog; cancelled, the window has no file.
        testsupport::TempDir empty;
        CBootloaderDlg::Options o;
        o.programDir = empty.path();
        CBootloaderDlg w(store, o);
        w.show();
        ASSERT_TRUE(waitUntil([&] { return w.startupDone(); }));
        // The scripted prompter records the open request and cancels it, leaving the window with
        // no file.
        ASSERT_EQ(prompts.openAsked.size(), 1u);
        EXPECT_EQ(prompts.openAsked[0],
                  "Открыть... " + empty.path() + " HEX файлы (*.hex);HEX файлы (*.d33);HEX файлы (*.cod)");
        EXPECT_EQ(str(w.IDC_FILE_PATH->text()), "ФАЙЛ ПРОШИВКИ НЕ БЫЛ ОТКРЫТ!");
        EXPECT_FALSE(w.IDC_START->isEnabled());
        EXPECT_FALSE(w.IDC_FILE_INFO->isEnabled());
    }
}

// Runs the same full-load test once for each Link value.
class LoaderWindowLoad : public LoaderWindowTest, public testing::WithParamInterface<Link> {};

TEST_P(LoaderWindowLoad, FullLoadWithProgressAndTitleCounter)
{
    ASSERT_NO_FATAL_FAILURE(rig.startSim({}));
    useLink(GetParam());
    const Firmware fw;
    auto w = openWindow(firmwareFile(fw.text));
    // Before any load, the startup refresh has found the simulator's port, so the picture shows a
    // ready link, not a busy port.
    EXPECT_EQ(w->picture, StatusPicture::LinkReady);
    if (GetParam() == Link::Com)
        EXPECT_EQ(str(w->IDC_CONN_LABEL->text()), "COM 5   9600");
    else
        EXPECT_EQ(str(w->IDC_CONN_LABEL->text()),
                  (GetParam() == Link::Tcp ? rig.tcpPort() : rig.udpPort()) + "   127.0.0.1");
    // Monitoring is switched on before the load, so the exchange log below is collected.
    w->IDC_MONITOR->click();
    ASSERT_TRUE(w->reporting());

    w->IDC_START->click();
    // While a session runs, the start button turns into a stop button and the connection type
    // cannot be changed.
    EXPECT_EQ(str(w->IDC_START->text()), "СТОП!");
    EXPECT_FALSE(w->IDC_CONNECT_TYPE->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return title(*w) == "Загрузчик ПО - 1" && idle(*w); })) << log(*w);
    ASSERT_TRUE(rig.sim.waitForLine("loaded 1", 5000)) << rig.sim.output();
    // The simulator's saved memory must match the memory image the Firmware helper expects from
    // its text.
    EXPECT_TRUE(rig.savedMemory() == fw.memory);
    EXPECT_GT(w->IDC_PROGRESS->maximum(), 0);
    EXPECT_EQ(w->IDC_PROGRESS->value(), w->IDC_PROGRESS->maximum());
    EXPECT_EQ(w->picture, StatusPicture::Success);
    EXPECT_EQ(str(w->IDC_STATUS->text()), "Успешно завершена...");
    EXPECT_EQ(log(*w),
              "Получение визитки устройства...\nУспешно завершена...\nЗагрузка файла...\nЗагрузка "
              "закончена!\nУспешно завершена...\n");
    // The boot label starts with the device's loader field, which is filled from the device
    // information read before the load.
    EXPECT_EQ(str(w->IDC_BOOT_LABEL->text()).rfind("Внутрикрист.загрузчик: ", 0), 0u);
    const std::string monitor = monitorText(*w);
    EXPECT_EQ(monitor.rfind("Старт загрузки\nПолучение визитки устройства\nOut ->: ", 0), 0u) << monitor;
    EXPECT_NE(monitor.find("In  ->: "), std::string::npos);
    EXPECT_NE(monitor.find("Успешно завершена!\n"), std::string::npos);
    EXPECT_TRUE(w->IDC_CONNECT_TYPE->isEnabled());

    if (GetParam() == Link::Com) {
        w->grab().save(artifactPath(QStringLiteral("bootloader_window.png")));
        w->monitor()->grab().save(artifactPath(QStringLiteral("bootloader_monitor.png")));
        // After a load the COM label shows the faster load speed, not the 9600 default.
        EXPECT_EQ(str(w->IDC_CONN_LABEL->text()), "COM 5   115200") << "the load speed";
        w->IDC_START->click();
        ASSERT_TRUE(waitUntil([&] { return title(*w) == "Загрузчик ПО - 2" && idle(*w); })) << log(*w);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Links, LoaderWindowLoad, testing::Values(Link::Com, Link::Udp, Link::Tcp), [](const auto& info) {
        return std::string(info.param == Link::Com ? "Com" : info.param == Link::Udp ? "Udp" : "Tcp");
    });

TEST_F(LoaderWindowTest, AutoWorkOnTheCommandLineStartsWithoutAClick)
{
    ASSERT_NO_FATAL_FAILURE(rig.startSim({}));
    useLink(Link::Com);
    // The firmware's AUTO_WORK line checks the auto-work box and starts a session at startup, with
    // no click.
    auto w = openWindow(firmwareFile(Firmware(";AUTO_WORK=1\r\n").text));
    EXPECT_TRUE(w->IDC_AUTO_WORK->isChecked());
    EXPECT_EQ(str(w->IDC_START->text()), "СТОП!");
    ASSERT_TRUE(waitUntil([&] { return title(*w) == "Загрузчик ПО - 1"; })) << log(*w);
    // In auto-work mode a finished load does not end the session; only the stop click ends it.
    EXPECT_TRUE(w->engine().running()) << "the series goes on";
    w->IDC_START->click();
    ASSERT_TRUE(waitUntil([&] { return idle(*w); }));
    EXPECT_TRUE(rig.sim.waitForLine("loaded 1", 5000));
}

TEST_F(LoaderWindowTest, AuthorisationDialog)
{
    // The simulator asks for authorisation with the request 0A0B and accepts only the answer CAFE.
    ASSERT_NO_FATAL_FAILURE(rig.startSim({"--auth-request", "0A0B", "--auth-answer", "CAFE"}));
    useLink(Link::Com);
    auto w = openWindow(firmwareFile(Firmware().text));
    // First the request again, then an odd answer that keeps the dialog open, then the answer.
    prompts.handlers.push_back([](QDialog& d) {
        auto& a = dynamic_cast<CAuthorizationDlg&>(d);
        EXPECT_EQ(str(a.IDC_AUTH_DATA->text()), "0A0B");
        a.IDC_REQUEST_AUTH->click();
        return d.result();
    });
    prompts.handlers.push_back([this](QDialog& d) {
        auto& a = dynamic_cast<CAuthorizationDlg&>(d);
        testsupport::typeKeys(a.IDC_AUTH_ANSWER, QStringLiteral("cx-A!F"));
        // Of "cx-A!F" only c, A and F are hex digits, so the field holds "cAF". Three digits is an
        // odd count, which gives the kOddAuthAnswer message.
        EXPECT_EQ(str(a.IDC_AUTH_ANSWER->text()), "cAF") << "only hexadecimal digits are taken";
        a.IDC_AUTHORISE->click();
        EXPECT_EQ(prompts.shown.back(), std::string("Информация: ") + kOddAuthAnswer);
        EXPECT_EQ(d.result(), 0) << "the dialog stays open";
        // Adding "e" gives "cAFe", four digits, which the simulator takes as its CAFE answer.
        testsupport::typeKeys(a.IDC_AUTH_ANSWER, QStringLiteral("e"));
        a.IDC_AUTHORISE->click();
        return d.result();
    });
    w->IDC_START->click();
    ASSERT_TRUE(waitUntil([&] { return title(*w) == "Загрузчик ПО - 1" && idle(*w); })) << log(*w);
    EXPECT_EQ(prompts.dialogs, (std::vector<std::string>{"Авторизация", "Авторизация"}));

    // Not authorising still sends the parameters; this device then refuses them.
    w->IDC_MONITOR->click();
    prompts.handlers.push_back([](QDialog& d) {
        dynamic_cast<CAuthorizationDlg&>(d).IDC_SKIP_AUTH->click();
        return d.result();
    });
    w->IDC_START->click();
    // Skipping authorisation still sends the parameters; this device refuses them, so the load
    // ends with the failure picture.
    ASSERT_TRUE(waitUntil([&] { return idle(*w) && w->picture == StatusPicture::Failure; })) << log(*w);
    EXPECT_EQ(prompts.dialogs.size(), 3u);
    EXPECT_NE(monitorText(*w).find("Загрузка файла!"), std::string::npos);
    EXPECT_NE(monitorText(*w).find("Параметры соединения: Устройство не восприняло указанные параметры!"),
              std::string::npos)
        << monitorText(*w);
    // A failed load leaves the title counter at 1.
    EXPECT_EQ(title(*w), "Загрузчик ПО - 1");
}

TEST_F(LoaderWindowTest, FirmwareChoiceDialog)
{
    ASSERT_NO_FATAL_FAILURE(rig.startSim({}));
    useLink(Link::Com);
    // Two firmwares for a device that does not say what it is: the user picks one.
    const std::string text =
        ";NAME=A\r\n;VER=1.0\r\n" + Firmware().text + ";NAME=B\r\n;HWD=2\r\n:0400000001020304F2\r\n:00000001FF\r\n";
    auto w = openWindow(firmwareFile(text));
    prompts.handlers.push_back([](QDialog& d) {
        auto& c = dynamic_cast<CFirmwareChoiceDlg&>(d);
        EXPECT_EQ(c.IDC_FIRMWARE_LIST->rowCount(), 2);
        // Column 2 holds the version line (1.0 for A) and column 1 the hardware line (2 for B).
        EXPECT_EQ(str(c.IDC_FIRMWARE_LIST->item(0, 2)->text()), "1.0");
        EXPECT_EQ(str(c.IDC_FIRMWARE_LIST->item(1, 1)->text()), "2");
        // Picking row 1 loads B, whose four data bytes are expected at the start of memory,
        // followed by 0xFF.
        c.IDC_FIRMWARE_LIST->setCurrentCell(1, 0);
        c.IDOK->click();
        return d.result();
    });
    w->IDC_START->click();
    ASSERT_TRUE(waitUntil([&] { return title(*w) == "Загрузчик ПО - 1" && idle(*w); })) << log(*w);
    EXPECT_EQ(prompts.dialogs, std::vector<std::string>{"Выбор прошивки"});
    ASSERT_TRUE(rig.sim.waitForLine("loaded 1", 5000));
    const Bytes memory = rig.savedMemory();
    ASSERT_GE(memory.size(), 5u);
    EXPECT_EQ(Bytes(memory.begin(), memory.begin() + 5), (Bytes{1, 2, 3, 4, 0xFF}));
}

TEST_F(LoaderWindowTest, NetworkTypeAndItsFields)
{
    auto w = openWindow(firmwareFile(Firmware().text));
    EXPECT_TRUE(w->IDC_COM_PORT->isEnabled() && w->IDC_DEFAULT_BAUD->isEnabled() && w->IDC_LOAD_BAUD->isEnabled());
    EXPECT_FALSE(w->IDC_IP_PORT->isEnabled() || w->IDC_IP_ADDRESS->isEnabled() || w->IDC_PROTOCOL->isEnabled());
    // setCurrentIndex does not emit activated, so the signal is emitted by hand to run the
    // window's handler, as a user's choice would.
    w->IDC_CONNECT_TYPE->setCurrentIndex(1);
    emit w->IDC_CONNECT_TYPE->activated(1);
    EXPECT_FALSE(w->IDC_COM_PORT->isEnabled() || w->IDC_DEFAULT_BAUD->isEnabled() || w->IDC_LOAD_BAUD->isEnabled());
    EXPECT_TRUE(w->IDC_IP_PORT->isEnabled() && w->IDC_IP_ADDRESS->isEnabled() && w->IDC_PROTOCOL->isEnabled());
    // Combo index 1, the network entry, is stored as connect type 2.
    EXPECT_EQ(stored("Settings/ConnectType").toInt(), 2);

    w->IDC_IP_PORT->clear();
    // The letter is dropped, leaving "124", and each accepted keystroke is stored and handed to
    // the engine at once.
    testsupport::typeKeys(w->IDC_IP_PORT, QStringLiteral("12a4"));
    EXPECT_EQ(str(w->IDC_IP_PORT->text()), "124");
    EXPECT_EQ(stored("Settings/IpPort").toInt(), 124);
    EXPECT_EQ(w->engine().settings().ipPort, 124);
    testsupport::typeKeys(w->IDC_IP_PORT, QStringLiteral("567"));
    // Digits are typed one at a time: 1245 and 12456 are stored as they come, while 124567 fits in
    // the field but is over 65535.
    EXPECT_EQ(str(w->IDC_IP_PORT->text()), "124567") << "six digits at most";
    testsupport::typeKeys(w->IDC_IP_PORT, QStringLiteral("8"));
    EXPECT_EQ(str(w->IDC_IP_PORT->text()), "124567");
    // The last valid value, 12456, stays stored and in use while the field shows 124567.
    EXPECT_EQ(stored("Settings/IpPort").toInt(), 12456) << "124567 is no port: neither stored nor used";
    EXPECT_EQ(w->engine().settings().ipPort, 12456);
    // Starting is refused because the field shows a port that is not the one in use.
    w->IDC_START->click();
    EXPECT_EQ(prompts.shown.back(), "Информация: Недопустимый IP порт! Укажите число от 1 до 65535.");
    EXPECT_FALSE(w->engine().running());
    EXPECT_EQ(str(w->IDC_START->text()), "Загрузить ПО") << "no session with a port the field does not show";
    // A valid port is restored, so the next start can only be refused because of the address.
    w->IDC_IP_PORT->setText(QStringLiteral("12456"));

    // Half an address is not taken; a start with it is refused as the port's is.
    w->IDC_IP_ADDRESS->setText(QStringLiteral("192.168.0"));
    w->IDC_START->click();
    EXPECT_EQ(prompts.shown.back(), "Информация: Недопустимый IP адрес! Укажите адрес вида 192.168.0.7.");
    EXPECT_FALSE(w->engine().running());
    EXPECT_EQ(str(w->IDC_START->text()), "Загрузить ПО") << "no session with an address the field does not show";

    w->IDC_IP_ADDRESS->clear();
    // The trailing x is rejected, so the field keeps the full dotted address typed before it.
    testsupport::typeKeys(w->IDC_IP_ADDRESS, QStringLiteral("192.168.0.7x"));
    EXPECT_EQ(str(w->IDC_IP_ADDRESS->text()), "192.168.0.7");
    EXPECT_EQ(str(stored("Settings/StrIp").toString()), "7.0.168.192");
    // The first window is destroyed so that the next one reads only what was stored.
    w.reset();
    auto again = openWindow(firmwareFile(Firmware().text));
    EXPECT_EQ(str(again->IDC_IP_ADDRESS->text()), "192.168.0.7");
    // For a network link the label shows the port, three spaces, then the address.
    EXPECT_EQ(str(again->IDC_CONN_LABEL->text()), "12456   192.168.0.7");
    EXPECT_EQ(str(again->IDC_IP_PORT->text()), "12456");
}

TEST_F(LoaderWindowTest, MonitorCollectsCapsAndSaves)
{
    auto w = openWindow(firmwareFile(Firmware().text));
    CIoMonitorDlg& m = *w->monitor();
    // The monitor belongs to the window from startup, but it stays hidden until its button is
    // pressed.
    EXPECT_FALSE(m.isVisible()) << "the monitor opens hidden";
    w->monitorLine("before\r\n");
    w->IDC_MONITOR->click();
    EXPECT_TRUE(m.isVisible());
    // The Show key holds a nonzero value while the monitor is shown and 0 once it is hidden.
    EXPECT_EQ(stored("Settings/View/IoMonitor/Show").toLongLong(), 268435456);
    w->monitorLine("shown\r\n");
    w->IDC_MONITOR->click();
    EXPECT_EQ(stored("Settings/View/IoMonitor/Show").toLongLong(), 0);
    w->monitorLine("hidden by its button\r\n");
    // The button is turned on again, then the monitor is closed by its own box: it hides and
    // stores 0, but the line sent after that is still collected.
    w->IDC_MONITOR->click();
    m.close();
    EXPECT_FALSE(m.isVisible());
    EXPECT_EQ(stored("Settings/View/IoMonitor/Show").toLongLong(), 0);
    w->monitorLine("closed by its box\r\n");
    EXPECT_EQ(monitorText(*w), "shown\nclosed by its box\n");

    for (int i = 0; i < 50000; ++i)
        w->monitorLine("line " + std::to_string(i) + "\r\n");
    EXPECT_EQ(m.log().lineCount(), 50000u);
    EXPECT_EQ(m.log().line(0), "line 0");
    // The field catches up with the log by itself, so the wait needs no flush.
    ASSERT_TRUE(waitUntil([&] { return m.IDC_MONITOR_TEXT->blockCount() == 50001; })) << "the field follows by itself";
    EXPECT_EQ(m.IDC_MONITOR_TEXT->blockCount(), 50001) << "50 000 lines and the empty one after the last";
    EXPECT_EQ(str(m.IDC_MONITOR_TEXT->document()->firstBlock().text()), "line 0");
    w->monitorLine("line 50000\r\n");
    m.flush();
    EXPECT_EQ(m.IDC_MONITOR_TEXT->blockCount(), 50001);
    EXPECT_EQ(str(m.IDC_MONITOR_TEXT->document()->firstBlock().text()), "line 1");

    const std::string& dir = rig.dir().path();
    // One name per save dialog: "log" gets .txt added, "log.txt.txt" is kept as given, and "kept"
    // is offered twice for the overwrite question.
    prompts.saveFiles = {u8(dir + "/log"), u8(dir + "/log.txt.txt"), u8(dir + "/kept"), u8(dir + "/kept")};
    m.SaveAsClick();
    const std::string saved = rig.dir().read("log.txt");
    EXPECT_EQ(saved.size(), m.log().text().size());
    EXPECT_EQ(saved.substr(0, 14), "line 1\r\nline 2");
    m.SaveAsClick();
    EXPECT_EQ(rig.dir().read("log.txt.txt").size(), saved.size()) << "the name the user chose";
    rig.dir().write("kept.txt", "mine");
    // The first overwrite question is answered no and the second yes.
    prompts.answers = {false, true};
    m.SaveAsClick();
    // The ".txt" added to "kept" makes a name the user did not see, so the existing file is asked
    // about before it is replaced.
    EXPECT_EQ(rig.dir().read("kept.txt"), "mine") << "a name the user never saw is not overwritten unasked";
    EXPECT_NE(prompts.shown.back().find("kept.txt уже существует"), std::string::npos);
    m.SaveAsClick();
    EXPECT_EQ(rig.dir().read("kept.txt").size(), saved.size());

    // Clearing empties both the log and the field.
    m.ID_CLEAR->trigger();
    EXPECT_EQ(m.log().lineCount(), 0u);
    EXPECT_TRUE(m.IDC_MONITOR_TEXT->toPlainText().isEmpty());
}

TEST_F(LoaderWindowTest, ClosingDuringALoadAsksThenStopsAndWaits)
{
    auto w = openWaitingLoad();
    ASSERT_TRUE(w->engine().running());
    // The keys go to a window whose load is still running; neither one may close it.
    pressKey(w.get(), Qt::Key_Return);
    pressKey(w.get(), Qt::Key_Escape);
    EXPECT_TRUE(w->isVisible()) << "neither Enter nor Escape closes the window";

    // Answering no to the close question keeps the window open and the session running.
    prompts.answers = {false};
    w->close();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->engine().running());
    EXPECT_EQ(prompts.shown.back(), "Загрузчик ПО: Идёт загрузка ПО. Остановить её и закрыть программу?");

    prompts.answers = {true};
    w->close();
    // Answering yes stops the session, but the window closes only after the session has ended.
    EXPECT_TRUE(w->isVisible()) << "open until the session has ended";
    ASSERT_TRUE(waitUntil([&] { return !w->isVisible(); }));
    EXPECT_FALSE(w->engine().running());
    // The log ends with the user's stop after the device information request that never got an
    // answer.
    EXPECT_EQ(log(*w), "Получение визитки устройства...\nСТОП от пользователя...\n");
}

TEST_F(LoaderWindowTest, ClosingAnsweredAfterTheSessionEndedClosesAtOnce)
{
    auto w = openWaitingLoad();
    ASSERT_TRUE(w->engine().running());
    // The session ends while the question is open; the answer still asks to close.
    prompts.whileAsking = [&] {
        w->IDC_START->click();
        EXPECT_TRUE(waitUntil([&] { return idle(*w); }));
    };
    prompts.answers = {true};
    w->close();
    // With nothing left running when the answer comes, the window closes at once and leaves no
    // pending close for a later load.
    EXPECT_FALSE(w->isVisible()) << "nothing left to stop: closed at once, no flag left for the next load";
}

TEST_F(LoaderWindowTest, SettingsThatCannotBeSavedAreSaidOnce)
{
    auto w = openWindow(firmwareFile(Firmware().text));
    const int before = stored("Settings/CommNum").toInt();
    const std::size_t shown = prompts.shown.size();
    {
        // The disk counts as full only inside this scope, so both port changes fail to save.
        testsupport::ScopedFullDisk full;
        for (int index : {3, 4}) {
            w->IDC_COM_PORT->setCurrentIndex(index);
            emit w->IDC_COM_PORT->activated(index);
        }
    }
    // Two failed saves in a row give one error box, not two.
    ASSERT_EQ(prompts.shown.size(), shown + 1) << "a run of failed saves is said once";
    EXPECT_EQ(
        prompts.shown.back().rfind(
            "Ошибка: Не удалось сохранить настройки!\n" + rig.dir().file("bootloader.conf") + ": cannot write: ", 0),
        0u)
        << prompts.shown.back();
    // The failed saves leave the file holding the value it had before.
    EXPECT_EQ(stored("Settings/CommNum").toInt(), before) << "the file as it was";
    w->IDC_COM_PORT->setCurrentIndex(5);
    emit w->IDC_COM_PORT->activated(5);
    // Combo index 5 is stored as port number 6.
    EXPECT_EQ(stored("Settings/CommNum").toInt(), 6);
    // A successful save after the failures adds no box.
    EXPECT_EQ(prompts.shown.size(), shown + 1);
}

TEST_F(LoaderWindowTest, MonitorPlaceOffEveryScreenIsNotTaken)
{
    WindowPlacement p;
    // The placement is given by its edges; this one lies far outside any screen.
    p.left = 20000, p.top = 20000, p.right = 20600, p.bottom = 20400;
    // The placement is written to settings in its encoded byte form, the way the window itself
    // stores it.
    const Bytes off = p.encode();
    settings.setValue(QStringLiteral("Settings/Screen/IoMonitor/Position"),
                      QByteArray(reinterpret_cast<const char*>(off.data()), static_cast<qsizetype>(off.size())));
    auto w = openWindow(firmwareFile(Firmware().text));
    // An off-screen placement is ignored, so the monitor opens somewhere else.
    EXPECT_LT(w->monitor()->geometry().left(), 20000) << "the monitor would open where nobody sees it";

    p.left = 10, p.top = 20, p.right = 410, p.bottom = 320;
    const Bytes on = p.encode();
    settings.setValue(QStringLiteral("Settings/Screen/IoMonitor/Position"),
                      QByteArray(reinterpret_cast<const char*>(on.data()), static_cast<qsizetype>(on.size())));
    w.reset();
    w = openWindow(firmwareFile(Firmware().text));
    // Edges 10, 20, 410 and 320 become a rectangle at 10,20 that is 400 wide and 300 high.
    EXPECT_EQ(w->monitor()->geometry(), QRect(10, 20, 400, 300)) << "a place on the screen is taken";
}

TEST_F(LoaderWindowTest, DestroyedDuringALoadEndsItsSession)
{
    // The worker's next call to the window must not wait for a window that is going away.
    ASSERT_NO_FATAL_FAILURE(rig.startSim({"--silent", "1000"}));
    useLink(Link::Com);
    auto w = openWindow(firmwareFile(Firmware().text));
    // Monitoring is on, so the worker has monitor lines to hand to the window while it is being
    // destroyed.
    w->IDC_MONITOR->click();
    w->IDC_START->click();
    ASSERT_TRUE(waitUntil([&] { return w->engine().running(); }));
    // Destroying the window mid-load has to end the session and return; TearDown then checks that
    // no control was touched off the window's thread.
    w.reset();
}

TEST_F(LoaderWindowTest, CompactViewKeepsTheBottomStrip)
{
    auto w = openWindow(firmwareFile(Firmware().text));
    const QRect full = w->geometry();
    w->IDC_COMPACT->click();
    EXPECT_TRUE(w->compact());
    EXPECT_FALSE(w->topPart->isVisible());
    // The compact view hides the top part and gives the window a fixed 260 by 130 size.
    EXPECT_EQ(w->size(), QSize(260, 130));
    w->grab().save(artifactPath(QStringLiteral("bootloader_compact.png")));
    for (QWidget* kept :
         std::initializer_list<QWidget*>{w->IDC_BOTTOM_STRIP, w->IDC_PROGRESS, w->IDC_STATUS, w->IDC_CONN_LABEL,
                                         w->IDC_STATUS_PICTURE, w->IDC_COMPACT, w->IDC_RX_LAMP, w->IDC_TX_LAMP})
        EXPECT_TRUE(kept->isVisible()) << str(kept->objectName());
    // The status picture must fit inside the bottom strip's width.
    EXPECT_LE(w->IDC_STATUS_PICTURE->geometry().right(), w->IDC_BOTTOM_STRIP->width());
    w->IDC_COMPACT->click();
    EXPECT_TRUE(w->topPart->isVisible());
    // Leaving the compact view restores the exact geometry the window had before.
    EXPECT_EQ(w->geometry(), full);
}

TEST_F(LoaderWindowTest, FilePropertiesAndAbout)
{
    auto w = openWindow(firmwareFile(Firmware().text));
    // File properties appear as a message box, recorded by the prompter like any other.
    w->IDC_FILE_INFO->click();
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_EQ(prompts.shown.back().rfind("Свойства файла: СВОЙСТВА ФАЙЛА:\nДата создания:      ", 0), 0u)
        << prompts.shown.back();
    // The size line gives the file's length in bytes, the length of the firmware text.
    EXPECT_NE(prompts.shown.back().find("Размер: " + std::to_string(Firmware().text.size()) + " (байт)"),
              std::string::npos);

    // The handler returns 1 as the dialog's result without pressing anything.
    prompts.handlers.push_back([](QDialog& d) {
        EXPECT_NE(d.findChild<QLabel*>(QStringLiteral("IDC_VERSION")), nullptr);
        EXPECT_EQ(str(d.findChild<QLabel*>(QStringLiteral("IDC_VERSION"))->text()), "Загрузчик ПО version 4.0");
        return 1;
    });
    // About is called directly instead of through a button.
    w->AboutClick();
    EXPECT_EQ(prompts.dialogs.back(), "About Bootloader");
}

}  // namespace
}  // namespace zelk::loader::ui

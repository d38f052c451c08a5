// The terminal's windows, offscreen, against the simulated reader on a virtual COM port.
#include <deque>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>

#include "terminal/ui/bottom_panel.h"
#include "terminal/ui/com_setup_dialog.h"
#include "terminal/ui/common_panel.h"
#include "terminal/ui/debug_panel.h"
#include "terminal/ui/iso14443a_panel.h"
#include "terminal/ui/main_window.h"
#include "terminal/ui/mf_std_rd.h"
#include "terminal/ui/mifare_panel.h"
#include "terminal/ui/protocol_setup_dialog.h"
#include "terminal/ui/rfic_panel.h"
#include "window_fixture.h"
#include "zelk/platform/virtual_port.h"
#include "zelk/testsupport/process.h"
#include "zelk/testsupport/temp_env.h"

namespace zelk::terminal::ui {
namespace {

TEST_F(TerminalWindowTest, FirstStartWithoutSettingsFile)
{
    // missing.ini is never written into the temporary directory, so every value checked below is
    // the window's built-in default.
    auto w = openWindow("missing.ini");
    EXPECT_EQ(w->statusPanels[1]->text(), QStringLiteral("COM1"));
    EXPECT_EQ(w->statusPanels[2]->text(), QStringLiteral("9600"));
    TComInfo c{};
    // Reading the port parameters through W_GetPortParams checks what the link is set to, not only
    // the text in the status bar.
    W_GetPortParams(&c);
    EXPECT_EQ(c.Port, 1);
    EXPECT_EQ(c.BaudRate, 9600u);
    EXPECT_EQ(c.ReadTotalTimeout, 300u);
    EXPECT_EQ(c.WaitPortTimeout, 300u);
    TProtocolInfo p{};
    W_GetProtocolParams(&p);
    EXPECT_EQ(p.DisableAddress, 1);
    EXPECT_EQ(p.CheckMode, 3u);
    EXPECT_TRUE(w->debugPanel->DebugGroup->isHidden());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("cto"));
    EXPECT_EQ(w->PageControl1->tabText(1), QStringLiteral("ISO14443A"));
    EXPECT_EQ(w->Comms->maximumBlockCount(), 50000) << "the traffic memo keeps the last 50 000 lines";
}

TEST_F(TerminalWindowTest, ServiceAccessCodeUnlocksPanels)
{
    // With this Access value the debug group and the chip setup group open; EEPGPass appears in
    // the common panel's parameter field, and DebugMemo fills the debug notes.
    dir.write("rfterm.ini", "[Main]\r\nAccess=52 46 49 43 44 42 47 4D\r\nEEPGPass=01 02\r\nDebugMemo=notes\r\n");
    auto w = openWindow();
    EXPECT_FALSE(w->debugPanel->DebugGroup->isHidden());
    EXPECT_TRUE(w->rficPanel->ReaderICSetupGroup->isEnabled());
    EXPECT_EQ(w->commonPanel->Reader_ParamA->text(), QStringLiteral("01 02"));
    EXPECT_EQ(w->debugPanel->Memo27->toPlainText(), QStringLiteral("notes"));
}

TEST_F(TerminalWindowTest, GetInfoAndReaderThatDoesNotAnswer)
{
    startReader({"--new-card", "classic1k:01020304"});
    auto w = openWindow();
    click(w.get(), "Reader_GetInfo");
    EXPECT_EQ(w->commonPanel->R_Type->text(), QStringLiteral("Test reader"));
    EXPECT_EQ(w->commonPanel->R_ProtocolVersion->text(), QStringLiteral("00 0C 00 05"));
    EXPECT_TRUE(trafficLines(*w).contains(QStringLiteral("TX 00: ")));
    // The new name is sent as windows-1251 bytes; the check after the next Get Info shows that the
    // window converts the reader's name from that encoding.
    control("set name \xD1\xF7\xE8\xF2\xFB\xE2\xE0\xF2\xE5\xEB\xFC");  // windows-1251
    click(w.get(), "Reader_GetInfo");
    EXPECT_EQ(w->commonPanel->R_Type->text(), QString::fromUtf8("Считыватель"));

    // From now on readersim does not answer: the reader type is cleared, and the traffic memo ends
    // with RX FF.
    control("fault silent 1");
    click(w.get(), "Reader_GetInfo");
    EXPECT_EQ(w->commonPanel->R_Type->text(), QString());
    EXPECT_EQ(trafficLines(*w).last(), QStringLiteral("RX FF: "));
}

TEST_F(TerminalWindowTest, MifareRoundIsWrittenToTheCard)
{
    startReader({"--new-card", "classic1k:01020304"});
    auto w = openWindow();
    click(w.get(), "Trm_FSelect");
    // The card was created as 01020304, and the UID field shows the bytes reversed.
    EXPECT_EQ(w->iso14443aPanel->Card_UIN->text(), QStringLiteral("04 03 02 01"));
    EXPECT_EQ(w->iso14443aPanel->Card_SAK->text(), QStringLiteral("08"));
    click(w.get(), "Trm_AuthA");
    EXPECT_TRUE(trafficLines(*w).last().startsWith(QStringLiteral("RX 00: "))) << w->Comms->toPlainText().toStdString();

    // Block 5 (sector 1, offset 1) becomes a value block of 100, then 100 + 7 - 2.
    w->mifarePanel->Trm_BlockNOffs->setValue(1);
    w->mifarePanel->Trm_Value_Create->setText(QStringLiteral("100"));
    w->mifarePanel->Trm_Addr_Create->setText(QStringLiteral("5"));
    click(w.get(), "Trm_ValueCreate");
    EXPECT_EQ(w->mifarePanel->Trm_Value_Show->text(), QStringLiteral("100"));
    click(w.get(), "Trm_Write");
    EXPECT_TRUE(prompts.shown.empty()) << "block 5 is written without asking";
    w->mifarePanel->Trm_Value_IncDec->setText(QStringLiteral("7"));
    // Inc and Dec act on the reader's value register; only Transfer writes the result back to
    // block 5, so each step is followed by Transfer.
    click(w.get(), "Trm_Inc");
    click(w.get(), "Trm_Transfer");
    w->mifarePanel->Trm_Value_IncDec->setText(QStringLiteral("2"));
    click(w.get(), "Trm_Dec");
    click(w.get(), "Trm_Transfer");
    // The content field is cleared so that the read has to fill it from the card.
    w->mifarePanel->Trm_BContent->clear();
    click(w.get(), "Trm_Read");
    EXPECT_EQ(w->mifarePanel->Trm_Value_Show->text(), QStringLiteral("105"));
    EXPECT_EQ(w->mifarePanel->Trm_Addr_Show->text(), QStringLiteral("5"));
    EXPECT_FALSE(w->bottomPanel->Edit50->text().isEmpty()) << "the FWT+TX read-out follows a read";

    // Block 6: plain data.
    w->mifarePanel->Trm_BlockNOffs->setValue(2);
    w->mifarePanel->Trm_BContent->setText(QStringLiteral("00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF"));
    click(w.get(), "Trm_Write");

    // The trailer asks first; "Cancel" sends nothing.
    w->mifarePanel->Trm_BlockNOffs->setValue(3);
    click(w.get(), "Trm_AccessCreate");
    EXPECT_EQ(w->mifarePanel->Trm_BContent->text(), QStringLiteral("FF FF FF FF FF FF FF 07 80 00 FF FF FF FF FF FF"));
    prompts.answers = {false};
    // An unchanged block count proves that no TX or RX line was added after Cancel.
    const int before = w->Comms->blockCount();
    click(w.get(), "Trm_Write");
    EXPECT_EQ(prompts.shown.back(), "confirm: Its CONFIG! Are you SURE??");
    EXPECT_EQ(w->Comms->blockCount(), before);

    const std::string saved = dir.file("card.txt");
    // readersim saves the card with UID 01020304 to a text file and prints "ok" when it succeeds.
    ASSERT_NE(control("save 01020304 " + saved).find("ok"), std::string::npos);
    std::ifstream in(saved);
    std::stringstream text;
    text << in.rdbuf();
    // 105 is 0x69: the value, its complement 96 FF FF FF, the value again, then address 05 and its
    // complement FA, twice.
    EXPECT_NE(text.str().find("005: 69 00 00 00 96 FF FF FF 69 00 00 00 05 FA 05 FA"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("006: 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF"), std::string::npos);
    // The saved trailer differs from the one composed in the field, so the cancelled write did not
    // reach the card.
    EXPECT_NE(text.str().find("007: FF FF FF FF FF FF FF 07 80 69 FF FF FF FF FF FF"), std::string::npos)
        << "the trailer is as it was";
}

TEST_F(TerminalWindowTest, BadInputWarnsAndSendsNothing)
{
    startReader();
    auto w = openWindow();
    // A two-byte key is refused by Auth A before anything is sent.
    w->mifarePanel->Trm_KeyA->setEditText(QStringLiteral("FF FF"));
    const int before = w->Comms->blockCount();
    click(w.get(), "Trm_AuthA");
    EXPECT_EQ(prompts.shown.back(), "warning: Retype card parameters!");
    w->commonPanel->Reader_Parameter->setCurrentIndex(2);
    w->commonPanel->Reader_ParamA->setText(QStringLiteral("zz"));
    click(w.get(), "Button8");
    EXPECT_EQ(prompts.shown.back(), "warning: Retype data!");
    // A speed code outside the list leaves no entry selected after "Read".
    w->commonPanel->Reader_Parameter->setCurrentIndex(0);
    w->commonPanel->Reader_ParamSpeed->setCurrentIndex(-1);
    click(w.get(), "Button8");
    EXPECT_EQ(prompts.shown.back(), "warning: Select UART Speed!");
    // No warning path sent anything: the memo holds as many blocks as it did before the first
    // click.
    EXPECT_EQ(w->Comms->blockCount(), before);
}

TEST_F(TerminalWindowTest, DumpWindow)
{
    startReader({"--new-card", "classic1k:01020304"});
    auto w = openWindow();
    // The dump window uses the main window's exchange and ticket loop, so its commands appear in
    // the same traffic memo.
    TMfStdRd dump(w->exchange(), w->ticketLoop(), w.get());
    click(w.get(), "Trm_FSelect");
    dump.CheckBox1->setChecked(true);
    dump.CheckBox2->setChecked(true);
    dump.Button1Click();
    // With both check boxes set, command 5B starts with 00; with both cleared below, it starts
    // with 03.
    EXPECT_TRUE(trafficLines(*w).contains(QStringLiteral("TX 5B: 00 FF 00 00 00 00 ")));
    QStringList lines = dump.Memo1->toPlainText().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.first(), QStringLiteral("Reading..."));
    EXPECT_EQ(lines.last(), QStringLiteral("End reading"));
    // lines[1] is block 000, and it starts with the UID the card was created with.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("000: 01 02 03 04"))) << lines[1].toStdString();

    dump.CheckBox1->setChecked(false);
    dump.CheckBox2->setChecked(false);
    dump.Button1Click();
    EXPECT_TRUE(trafficLines(*w).contains(QStringLiteral("TX 5B: 03 FF 00 00 00 00 ")));

    // A one-byte key is refused with a warning, and the listing stays as it was.
    dump.ComboBox1->setEditText(QStringLiteral("FF"));
    const QString before = dump.Memo1->toPlainText();
    dump.Button1Click();
    EXPECT_EQ(prompts.shown.back(), "warning: Retype value!");
    EXPECT_EQ(dump.Memo1->toPlainText(), before);
}

// A reader that sends at line speed needs seconds for a 4K card's listing at 9600 bit/s,
// against the default total time-out of 300 ms.
TEST_F(TerminalWindowTest, WholeCardAtLineSpeedWithDefaultTimeouts)
{
    // The default total time-out; a wider gap between bytes only spares a loaded machine.
    dir.write("rfterm.ini", "[Port]\r\nComPort=5\r\nReadNextByteTimeout=1000\r\n");
    startReader({"--pace", "--new-card", "classic4k:04A1B2C3D4E5F6"});
    auto w = openWindow();
    click(w.get(), "Trm_FSelect");
    TMfStdRd dump(w->exchange(), w->ticketLoop(), w.get());
    dump.ComboBox1->setEditText(QStringLiteral("FF FF FF FF FF"));
    dump.Button1Click();
    const QStringList lines = dump.Memo1->toPlainText().split(QLatin1Char('\n'));
    // Neither block 0 nor the 40 trailers: 215 blocks.
    ASSERT_EQ(lines.size(), 217) << trafficLines(*w).last().toStdString();
    // lines[215] is the last of the 215 block lines, just before "End reading".
    EXPECT_TRUE(lines[215].startsWith(QStringLiteral("214: 00 00"))) << lines[215].toStdString();
    dump.show();
    QApplication::processEvents();
    EXPECT_TRUE(dump.Memo1->verticalScrollBar()->isVisible()) << "the listing is taller than the window";
    TComInfo c{};
    W_GetPortParams(&c);
    EXPECT_EQ(c.ReadTotalTimeout, 300u) << "the configured time-out again after the exchange";
}

TEST_F(TerminalWindowTest, SettingsDialogs)
{
    // Only COM3 is created, and the dialog selects it although the ini asks for port 9.
    platform::VirtualPort spare;
    ASSERT_TRUE(spare.create(3));
    // With AccessMethod=1 and IPProto=0, the dialog shows an information box as soon as it
    // appears; the baud rate 12345 is shown as 9600.
    dir.write("rfterm.ini", "[Port]\r\nAccessMethod=1\r\nComPort=9\r\nBaudRate=12345\r\nIPProto=0\r\n");
    Reg reg(dir.file("rfterm.ini"));
    {
        TComSetupDialog d(reg);
        d.show();
        QApplication::processEvents();
        EXPECT_EQ(prompts.shown.back(), "information: Некорректно задан IP протокол.");
        EXPECT_EQ(d.cbPort->currentText(), QStringLiteral("COM3"));
        EXPECT_EQ(d.cbBaud->currentText(), QStringLiteral("9600"));
        d.grab().save(artifactPath(QStringLiteral("com_setup_dialog.png")));
        // With the second time-out empty, OK shows an error and the dialog is not accepted; the
        // value 40 then passes.
        d.edTimeout2->clear();
        d.OkBtnClick();
        EXPECT_EQ(prompts.shown.back(), "error: Некорректно заданы таймауты.");
        EXPECT_FALSE(d.result() == QDialog::Accepted);
        d.edTimeout2->setText(QStringLiteral("40"));
        // Choosing the COM button stores the access method as false, which TComCfg reads back
        // below.
        d.rbCOM->setChecked(true);
        d.OkBtnClick();
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
    const TComCfg com(reg);
    EXPECT_EQ(com.ReadPort(), 3);
    EXPECT_FALSE(com.ReadAccessMethod());
    EXPECT_EQ(com.GetTimeout2(), 40u);
    {
        TProtocolSetupDialog d(reg);
        d.show();
        d.grab().save(artifactPath(QStringLiteral("protocol_setup_dialog.png")));
        // The default check mode is shown as FCS; choosing index 1 stores 1.
        EXPECT_EQ(d.cbCheckMode->currentText(), QStringLiteral("FCS"));
        d.cbCheckMode->setCurrentIndex(1);
        d.cbDisableAddress->setChecked(false);
        d.OkBtnClick();
    }
    EXPECT_EQ(TProtCfg(reg).GetCheckMode(), 1);
    EXPECT_FALSE(TProtCfg(reg).GetAddrState());
}

TEST_F(TerminalWindowTest, ScreenshotsAndCyrillicFonts)
{
    auto w = openWindow();
    // The main font, the traffic memo's font and the block field's font must each have glyphs for
    // these Cyrillic letters in upper and lower case.
    for (const QFont& f : {w->font(), w->Comms->font(), w->mifarePanel->Trm_BContent->font()}) {
        const QFontMetrics m(f);
        for (QChar c : QString::fromUtf8("ЖжЯяЁё"))
            EXPECT_TRUE(m.inFont(c)) << f.family().toStdString() << " lacks Cyrillic";
    }
    auto* sub = w->findChild<QTabWidget*>(QStringLiteral("PageControlISO14443A"));
    for (int i = 0; i < w->PageControl1->count(); ++i) {
        w->PageControl1->setCurrentIndex(i);
        QApplication::processEvents();
        // Each tab is made current and pending events are processed before the grab, so the image
        // shows that tab laid out; the file name holds the tab's index and its text.
        w->grab().save(artifactPath(QStringLiteral("main_tab%1_%2.png").arg(i).arg(w->PageControl1->tabText(i))));
    }
    // The sub-tab lookup is asserted only after the loop, so the screenshots are saved even when
    // the lookup fails.
    ASSERT_NE(sub, nullptr);
    TMfStdRd dump(w->exchange(), w->ticketLoop(), w.get());
    dump.show();
    dump.grab().save(artifactPath(QStringLiteral("dump_window.png")));
}

}  // namespace
}  // namespace zelk::terminal::ui

namespace zelk::terminal::ui {
namespace {

// Every panel sends through the one exchange, and the ticket loop hears all of them.
TEST_F(TerminalWindowTest, TicketLoopFollowsCommandsFromEveryPanel)
{
    startReader({"--new-card", "classic1k:01020304"});
    auto w = openWindow();
    click(w.get(), "Reader_GetInfo");
    // Get Info came from the common panel, yet the loop moved from step 0 to 10, as it does on a
    // success code at step 0.
    EXPECT_EQ(w->ticketLoop().SimState, 10) << "success while looking for the reader";
    control("fault silent 1");
    click(w.get(), "Trm_FSelect");
    // The failed select came from the ISO14443A page, and it still sends the loop back to step 0.
    EXPECT_EQ(w->ticketLoop().SimState, 0) << "a link failure from another page";
}

TEST_F(TerminalWindowTest, DebugNotesAreKeptWhenTheyLoseTheFocus)
{
    auto w = openWindow();
    w->debugPanel->Memo27->setPlainText(QStringLiteral("soak test, reader 7"));
    QFocusEvent out(QEvent::FocusOut);
    // A focus-out event is sent directly; the notes must already be in the ini's Main/DebugMemo
    // key, read back through a new Reg.
    QApplication::sendEvent(w->debugPanel->Memo27, &out);
    EXPECT_EQ(Reg(dir.file("rfterm.ini")).RegRead("Main", "DebugMemo", ""), "soak test, reader 7");
}

TEST_F(TerminalWindowTest, CommonTabParametersLedsAndField)
{
    startReader();
    auto w = openWindow();
    auto lastTx = [&] {
        QString tx;
        for (const QString& l : trafficLines(*w))
            if (l.startsWith(QStringLiteral("TX ")))
                tx = l;
        return tx;
    };

    w->commonPanel->ComboBox7->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, so the signal is emitted by hand, as a pick by the
    // user would emit it.
    emit w->commonPanel->ComboBox7->activated(2);  // the user picks "twice"
    EXPECT_EQ(lastTx(), QStringLiteral("TX 21: 20 "));
    w->bottomPanel->ComboBox8->setCurrentIndex(2);
    click(w.get(), "Button13");
    EXPECT_EQ(lastTx(), QStringLiteral("TX 22: 01 "));
    EXPECT_TRUE(trafficLines(*w).last().startsWith(QStringLiteral("RX 55")));

    // "Authorise" written, then read back; the reader answers a write with its 40-byte record.
    w->commonPanel->Reader_Parameter->setCurrentIndex(2);
    w->commonPanel->Reader_ParamA->setText(QStringLiteral("01 02 03 04 05 06 07 08"));
    click(w.get(), "Button8");
    // Index 2 of the parameter list is written with command 01, parameter code 80 and then the
    // eight bytes.
    EXPECT_EQ(lastTx(), QStringLiteral("TX 01: 80 01 02 03 04 05 06 07 08 "));
    EXPECT_TRUE(trafficLines(*w).last().startsWith(QStringLiteral("RX 00")));
    // The field is cleared so that the read (Button5) has to fill it from the reader.
    w->commonPanel->Reader_ParamA->clear();
    click(w.get(), "Button5");
    EXPECT_EQ(w->commonPanel->Reader_ParamA->text(), QStringLiteral("01 02 03 04 05 06 07 08"));

    w->commonPanel->Reader_Parameter->setCurrentIndex(0);
    // With no speed selected, the read selects the reader's 9600 entry again.
    w->commonPanel->Reader_ParamSpeed->setCurrentIndex(-1);
    click(w.get(), "Button5");
    EXPECT_EQ(w->commonPanel->Reader_ParamSpeed->currentText(), QStringLiteral("9600"));

    click(w.get(), "Button33");
    EXPECT_EQ(lastTx(), QStringLiteral("TX 02: 24 "));
    // After Button33 sends command 02 with 24, Edit42 has to hold a number.
    bool numeric = false;
    w->bottomPanel->Edit42->text().toInt(&numeric);
    EXPECT_TRUE(numeric);
}

}  // namespace
}  // namespace zelk::terminal::ui

// The service pages offscreen against readersim's RF chip: the EEPROM tools and the soak loop
// from "No Device" to card cycles, through a lost card and a silent reader.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "terminal/ui/debug_panel.h"
#include "terminal/ui/mf_std_rd.h"
#include "terminal/ui/mifare_panel.h"
#include "terminal/ui/rfic_panel.h"
#include "window_fixture.h"
#include "zelk/terminal/requests.h"

namespace zelk::terminal::ui {
namespace {

class ServiceWindowTest : public TerminalWindowTest {
protected:
    void SetUp() override
    {
        TerminalWindowTest::SetUp();
        // Both service pages open; the update's authorisation from the settings.
        dir.write("rfterm.ini",
                  "[Port]\r\nComPort=5\r\nBaudRate=9600\r\nReadTotalTimeout=300\r\n"
                  "ReadNextByteTimeout=100\r\nWaitPortTimeout=300\r\n"
                  "[Main]\r\nAccess=52 46 49 43 44 42 47 4D\r\nEEPAutoUpdate=01 02 03 04 05 06 07 08\r\n");
    }
    // Runs the event loop until `done`, at most `ms`; notes every status text on the way.
    template <class Done>
    bool runUntil(TMainWindow& w, Done done, int ms = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            const QString s = w.debugPanel->Label116->text();
            if (statuses.isEmpty() || statuses.back() != s)
                statuses << s;
        }
        return done();
    }
    std::string chipEeprom() { return control("get rfic-eeprom"); }
    QStringList statuses;
};

TEST_F(ServiceWindowTest, EepromReadEditWriteVerifyAndRegisters)
{
    startReader({"--rfic", "mfrc500", "--rfic-pass", "0102030405060708"});
    auto w = openWindow();
    TRficPanel& p = *w->rficPanel;
    click(w.get(), "RFIC_ReadEEP");
    const QStringList lines = p.RFIC_EEPContent->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 8);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("30 88 F8 00 "))) << lines[0].toStdString();

    // Bank 1 into the fields, one field changed, back into the memo, and written.
    p.RegBank1->setChecked(true);
    click(w.get(), "RFIC_UpdateEEPRegs");
    EXPECT_EQ(p.regFields[1]->text(), QStringLiteral("3F "));
    p.regFields[1]->setText(QStringLiteral("07"));
    click(w.get(), "RFIC_UpdateEEP_by_Regs");
    EXPECT_TRUE(p.RFIC_EEPContent->toPlainText().split(QLatin1Char('\n'))[3].startsWith(QStringLiteral("00 58 07 ")));

    // Refused until the engineer writes the "Authorise" parameter.
    click(w.get(), "RFIC_WriteEEP");
    EXPECT_EQ(prompts.shown, std::vector<std::string>{"warning: Write Error!"});
    EXPECT_EQ(chipEeprom().find("0058073F"), std::string::npos);
    prompts.shown.clear();
    EXPECT_EQ(w->exchange().run(requests::authorise({1, 2, 3, 4, 5, 6, 7, 8})), 0);
    click(w.get(), "RFIC_WriteEEP");
    EXPECT_TRUE(prompts.shown.empty()) << prompts.shown.front();
    EXPECT_NE(chipEeprom().find("0058073F"), std::string::npos);
    click(w.get(), "RFIC_VerifyEEPROM");
    EXPECT_EQ(prompts.shown, std::vector<std::string>{"warning: EEPROM Equal!"});

    // A chip that acknowledges and keeps its bytes.
    prompts.shown.clear();
    control("set rfic-keep 7");
    p.regFields[1]->setText(QStringLiteral("09"));
    click(w.get(), "RFIC_UpdateEEP_by_Regs");
    click(w.get(), "RFIC_WriteEEP");
    click(w.get(), "RFIC_VerifyEEPROM");
    EXPECT_EQ(prompts.shown, std::vector<std::string>{"warning: Not equal! String 4 "});

    // Bad text: nothing is sent.
    prompts.shown.clear();
    p.RFIC_EEPContent->setPlainText(QStringLiteral("00 11"));
    click(w.get(), "RFIC_WriteEEP");
    EXPECT_EQ(prompts.shown, std::vector<std::string>{"warning: Retype data!"});

    // Single registers and the test outputs.
    TDebugPanel& d = *w->debugPanel;
    d.CSpinEdit5->setValue(0x20);
    d.Edit53->setText(QStringLiteral("05"));
    click(w.get(), "Button18");
    d.Edit53->clear();
    click(w.get(), "Button17");
    EXPECT_EQ(d.Edit53->text(), QStringLiteral("5"));
    d.ComboBox2->setCurrentIndex(14);
    d.ComboBox1->setCurrentIndex(6);
    click(w.get(), "Button4");
    EXPECT_NE(control("get rfic-outputs").find("F4 06"), std::string::npos);
    d.CSpinEdit4->setValue(21);
    EXPECT_NE(control("get rfic-reg 18").find("15"), std::string::npos) << "Ant Pow follows the spin edit";
    click(w.get(), "Button25");
    EXPECT_TRUE(trafficLines(*w).contains(QStringLiteral("TX 77: ")));
}

TEST_F(ServiceWindowTest, SoakLoopThroughALostCardAndASilentReader)
{
    auto w = openWindow();
    TDebugPanel& d = *w->debugPanel;
    d.Button11Click();
    EXPECT_EQ(d.Button11->text(), QStringLiteral("STOP"));
    ASSERT_TRUE(runUntil(
        *w, [&] { return d.loop().SimState == 0 && statuses.size() >= 1; }, 1000));
    EXPECT_EQ(d.Label116->text(), QStringLiteral("No Device"));

    startReader({"--rfic", "clrc632", "--rfic-pass", "0102030405060708", "--new-card", "classic1k:04A1B2C3"});
    // The chip page's tools wait while the update works on the chip.
    ASSERT_TRUE(runUntil(*w, [&] { return d.Label116->text() == QStringLiteral("EEPROM updating..."); }));
    TRficPanel& r = *w->rficPanel;
    for (QPushButton* b : {r.RFIC_ReadEEP, r.RFIC_WriteEEP, r.RFIC_VerifyEEPROM, r.UpdateEEPRegs, r.UpdateEEPByRegs})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    ASSERT_TRUE(runUntil(*w, [&] { return d.Edit51->text().toInt() >= 3; })) << statuses.join(u',').toStdString();
    EXPECT_TRUE(r.RFIC_ReadEEP->isEnabled());
    for (const char* s : {"Device Found", "EEPROM updating...", "Reconnect Device!", "OK card"})
        EXPECT_TRUE(statuses.contains(QString::fromLatin1(s))) << s << ": " << statuses.join(u',').toStdString();
    EXPECT_EQ(d.Edit46->text(), QStringLiteral("CLRC632"));
    EXPECT_NE(chipEeprom().find("0058043F19133F3B"), std::string::npos) << "the CLRC632 preset, Ant Pow 4";
    EXPECT_TRUE(w->rficPanel->RFIC_EEPContent->toPlainText()
                    .split(QLatin1Char('\n'))
                    .at(1)
                    .startsWith(QStringLiteral("00 58 04 3F ")))
        << "the update shows its image on the chip page";

    // The card taken away: one failed cycle, back to the search.
    control("remove all");
    ASSERT_TRUE(runUntil(*w, [&] { return d.Edit48->text() == QStringLiteral("1"); }));
    ASSERT_TRUE(runUntil(*w, [&] { return d.Label116->text() == QStringLiteral("Search card..."); }));
    EXPECT_EQ(d.Edit51->text(), QStringLiteral("0"));
    control("new classic1k 04A1B2C3");
    ASSERT_TRUE(runUntil(*w, [&] { return d.Edit51->text().toInt() >= 2; }));

    // The reader falls silent and comes back: the loop starts again from the reader.
    statuses.clear();
    control("fault silent 2");
    ASSERT_TRUE(runUntil(*w, [&] { return statuses.contains(QStringLiteral("No Device")); }));
    ASSERT_TRUE(runUntil(*w, [&] { return d.Label116->text() == QStringLiteral("OK card"); }));
    EXPECT_EQ(d.Edit48->text(), QStringLiteral("2")) << "the lost reader is a failed cycle; the counts survive";

    d.Button11Click();
    EXPECT_EQ(d.Label116->text(), QStringLiteral("Stopped"));
    EXPECT_EQ(d.Button11->text(), QStringLiteral("START"));
    EXPECT_TRUE(prompts.shown.empty());
    w->grab().save(artifactPath(QStringLiteral("rfterm_debug_mifare.png")));
}

// What stops the loop from elsewhere leaves its button saying START: the card dump window, and a
// change of the test block or the card protocol (with its warning), which START checks.
TEST_F(ServiceWindowTest, LoopStoppedFromElsewhereOffersStartAgain)
{
    auto w = openWindow();
    TDebugPanel& d = *w->debugPanel;
    TMfStdRd dump(w->exchange(), w->ticketLoop(), w.get());
    const std::function<void()> stops[] = {
        [&] { dump.Button1Click(); },
        [&] { w->mifarePanel->Trm_SectrN->setValue(2); },
        [&] { w->mifarePanel->Trm_BlockNOffs->setValue(1); },
        [&] { d.ComboBox12->setCurrentIndex(1); },
    };
    for (const auto& stop : stops) {
        d.Button11Click();
        ASSERT_EQ(d.Button11->text(), QStringLiteral("STOP"));
        prompts.shown.clear();
        stop();
        EXPECT_FALSE(d.loop().running());
        EXPECT_EQ(d.Button11->text(), QStringLiteral("START"));
        EXPECT_EQ(d.Label116->text(), QStringLiteral("Stopped"));
    }
    EXPECT_EQ(prompts.shown, std::vector<std::string>{"warning: Test block changed: the loop stopped."});
    // Stopped, the controls are free.
    w->mifarePanel->Trm_SectrN->setValue(3);
    EXPECT_EQ(prompts.shown.size(), 1u);
}

TEST_F(ServiceWindowTest, NotesAreStoredAsOneLine)
{
    auto w = openWindow();
    TDebugPanel& d = *w->debugPanel;
    d.Memo27->setPlainText(QStringLiteral("first\nsecond\nthird"));
    d.Memo27Exit();
    auto again = openWindow();
    EXPECT_EQ(again->debugPanel->Memo27->toPlainText(), QStringLiteral("first"));
}

}  // namespace
}  // namespace zelk::terminal::ui

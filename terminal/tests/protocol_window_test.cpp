// The "Level 4", "Timings", "ISO15693" and "HiTAG" pages offscreen against readersim's ISO
// 14443-4 card, ISO 15693 tags and HITAG S transponder.
#include <gtest/gtest.h>

#include "terminal/ui/bottom_panel.h"
#include "terminal/ui/hitag_panel.h"
#include "terminal/ui/iso14443a_panel.h"
#include "terminal/ui/iso15693_panel.h"
#include "terminal/ui/level4_panel.h"
#include "terminal/ui/timings_panel.h"
#include "window_fixture.h"
#include "zelk/common/crc.h"

namespace zelk::terminal::ui {
namespace {

using ProtocolWindowTest = TerminalWindowTest;

QString text(const QLineEdit* e)
{
    return e->text();
}

TEST_F(ProtocolWindowTest, Level4RatsChainedGetVersionAndDeselect)
{
    // One ISO 14443-4 card; the hex after the colon reappears in the version data read below.
    startReader({"--new-card", "iso14443-4:04112233445566"});
    auto w = openWindow();
    TLevel4Panel& p = *w->level4Panel;
    click(w.get(), "Trm_FSelect");
    // SAK 20 has the 0x20 bit that marks ISO 14443-4 support.
    EXPECT_EQ(w->iso14443aPanel->Card_SAK->text(), QStringLiteral("20"));

    p.CSpinEdit6->setValue(0);  // a 16-byte frame: the last part of the version comes chained
    // The box is set first to show that RATS clears it.
    p.CheckBox18->setChecked(true);
    p.Button6Click();
    EXPECT_EQ(text(p.Edit39), QStringLiteral("06 75 77 81 02 80 "));
    EXPECT_EQ(p.Label121->text(), QStringLiteral("FSCI: 05 (64 bytes)"));
    EXPECT_EQ(p.Label120->text(), QStringLiteral("Speed: DR: 106,212,424,848. DS: 106,212,424,848."));
    EXPECT_EQ(p.Label122->text(), QStringLiteral("SFGI: 01 (0.60 ms)"));
    EXPECT_EQ(p.Label134->text(), QStringLiteral("FWI: 08 (77.31 ms)"));
    EXPECT_EQ(p.Label135->text(), QStringLiteral("No NAD; CID supported; "));
    EXPECT_FALSE(p.CheckBox18->isChecked()) << "RATS starts at block number 0";
    // Edit45 gets FWI 8's 77.31 ms as 77328; the FWT+TX read that follows (command 02, parameter
    // 26) adds the RATS air time, so Edit50 is larger.
    EXPECT_EQ(text(w->bottomPanel->Edit45), QStringLiteral("77328")) << "FWT read after RATS, FWI 8";
    EXPECT_EQ(trafficLines(*w).at(trafficLines(*w).size() - 2), QStringLiteral("TX 02: 26 ")) << "FWT+TX read last";
    EXPECT_GT(text(w->bottomPanel->Edit50).toInt(), 77328) << "with the air time of RATS";

    // Each I-block with the current number flips the box (rule B).
    p.ComboBox13->setCurrentIndex(0);
    // Preset 0 sends 60 after the leading byte 01 and PCB 02; with a 16-byte frame the card
    // answers AF and the first part.
    p.Button9Click();
    EXPECT_TRUE(trafficLines(*w).contains(QStringLiteral("TX 4A: 01 02 60 ")));
    EXPECT_EQ(p.Label133->text(), QStringLiteral("I-Block N0 "));
    EXPECT_EQ(text(p.Edit43), QStringLiteral("AF 04 01 01 01 00 18 05 "));
    EXPECT_TRUE(p.CheckBox18->isChecked());
    // Preset 1 sends AF for the next part; each answer in the current number flips the box, to
    // true after N0 and to false after N1.
    p.ComboBox13->setCurrentIndex(1);
    p.Button9Click();
    EXPECT_EQ(p.Label133->text(), QStringLiteral("I-Block N1 "));
    EXPECT_FALSE(p.CheckBox18->isChecked());
    // The third part no longer fits the 16-byte frame, so it comes with the chaining bit and the
    // box flips again.
    p.Button9Click();
    EXPECT_EQ(p.Label133->text(), QStringLiteral("I-Block N0 , chained"));
    EXPECT_EQ(text(p.Edit43), QStringLiteral("00 04 11 22 33 44 55 66 BA 5C 00 01 02 "));
    EXPECT_TRUE(p.CheckBox18->isChecked());
    // R(ACK) 1 brings the rest of the chain.
    click(&p, "Button23");
    // The card answers with I-block N1 (PCB 03) carrying the last bytes, which flips the box back.
    EXPECT_TRUE(trafficLines(*w).contains(QStringLiteral("RX 00: 03 12 26 ")));
    EXPECT_FALSE(p.CheckBox18->isChecked());

    p.ComboBox13->setEditText(QStringLiteral("6G"));
    // Text that is not hex is refused with a warning.
    p.Button9Click();
    EXPECT_EQ(prompts.shown.back(), "warning: Retype command!");

    // DESELECT is answered with C2.
    p.Button19Click();
    EXPECT_EQ(text(p.Edit38), QStringLiteral("C2 "));
    // The card sleeps: a failed exchange empties the block field and leaves the box alone.
    p.ComboBox13->setCurrentIndex(0);
    p.Button9Click();
    EXPECT_EQ(text(p.Edit43), QString());
    EXPECT_FALSE(p.CheckBox18->isChecked());
    // A second DESELECT to the sleeping card fails and clears its field.
    p.Button7Click();
    EXPECT_EQ(text(p.Edit38), QString());

    // The speed values 2 and 1 go out on command 4F.
    p.CSpinEdit7->setValue(2);
    p.CSpinEdit8->setValue(1);
    p.Button26Click();
    EXPECT_EQ(trafficLines(*w).last(), QStringLiteral("RX 55: "));
    EXPECT_TRUE(trafficLines(*w).contains(QStringLiteral("TX 4F: 02 01 ")));
}

TEST_F(ProtocolWindowTest, TimingsReadAndWrittenBack)
{
    startReader();
    auto w = openWindow();
    TTimingsPanel& t = *w->timingsPanel;
    TBottomPanel& b = *w->bottomPanel;
    // Writing 300 sends parameter 29 with 300 in four bytes, least significant first.
    t.Edit41->setText(QStringLiteral("300"));
    t.Button32Click();
    EXPECT_TRUE(trafficLines(*w).contains(QStringLiteral("TX 01: 29 2C 01 00 00 ")));
    // Clearing the field first shows that the read fills it from the reader.
    t.Edit41->clear();
    t.Button31Click();
    EXPECT_EQ(text(t.Edit41), QStringLiteral("300"));
    // Before any ATS the frame waiting time in force is the one written.
    b.Button34Click();
    EXPECT_EQ(text(b.Edit45), QStringLiteral("300"));
    b.Button35Click();
    EXPECT_EQ(text(b.Edit50), QStringLiteral("300"));
    // Only that Edit42 gets some value is checked.
    b.Button33Click();
    EXPECT_FALSE(text(b.Edit42).isEmpty());

    // Two more timing fields: writing 2^32 - 1 and reading it back shows -1, so the read displays
    // the 32-bit value as signed.
    for (auto [edit, write, read] :
         {std::tuple{t.Edit37, &TTimingsPanel::Button28Click, &TTimingsPanel::Button27Click},
          std::tuple{t.Edit40, &TTimingsPanel::Button30Click, &TTimingsPanel::Button29Click}}) {
        edit->setText(QStringLiteral("4294967295"));
        (t.*write)();
        edit->clear();
        (t.*read)();
        EXPECT_EQ(text(edit), QStringLiteral("-1"));
    }
    // The traffic line count is taken so the refused write can be shown to add none.
    const auto lines = trafficLines(*w).size();
    t.Edit37->setText(QStringLiteral("4294967296"));
    t.Button28Click();
    EXPECT_EQ(prompts.shown.back(), "warning: Retype value!");
    EXPECT_EQ(trafficLines(*w).size(), lines) << "nothing sent";
}

TEST_F(ProtocolWindowTest, Iso15693InventoryOfTwoTagsAndAReadOfOne)
{
    // Two ISO 15693 tags, their UIDs given most significant byte first.
    startReader({"--new-card", "iso15693:E007000000000010", "--new-card", "iso15693:E007000000000023"});
    auto w = openWindow();
    TIso15693Panel& p = *w->iso15693Panel;
    // The window opens on a one-slot inventory: TX 60 with leading byte 49, flags 26, command 01
    // and data 00.
    p.Button3Click();
    EXPECT_TRUE(trafficLines(*w).contains(QStringLiteral("TX 60: 49 26 01 00 ")));
    EXPECT_EQ(text(p.Edit36), QStringLiteral("01 ")) << "both answer in the one slot";
    EXPECT_EQ(text(p.Edit33), QString());
    // Sixteen slots: the first tag in slot 0, the second after three EOFs.
    p.CheckOneSlot->setChecked(false);
    p.Button3Click();
    // In 16 slots the slot is the UID's low nibble: the tag ending 10 answers in slot 0, the one
    // ending 23 in slot 3. Its data are DSFID 00 and the UID least significant byte first.
    EXPECT_EQ(text(p.Edit36), QStringLiteral("00 "));
    EXPECT_EQ(text(p.Edit35), QStringLiteral("00 "));
    EXPECT_EQ(text(p.Edit33), QStringLiteral("00 10 00 00 00 00 00 07 E0 "));
    // Each click with only EOF sends the single byte C9 and moves to the next slot; three clicks
    // reach slot 3.
    p.CheckOnlyEof->setChecked(true);
    for (int slot = 1; slot <= 3; ++slot)
        p.Button3Click();
    EXPECT_TRUE(trafficLines(*w).contains(QStringLiteral("TX 60: C9 ")));
    EXPECT_EQ(text(p.Edit33), QStringLiteral("00 23 00 00 00 00 00 07 E0 "));
    p.CheckOnlyEof->setChecked(false);

    // Addressed to the first tag: write, read, and a block it does not have.
    p.CheckInventory->setChecked(false);
    // The UID is typed least significant byte first, as the inventory showed it.
    p.CheckAddress->setChecked(true);
    p.Edit30->setText(QStringLiteral("10 00 00 00 00 00 07 E0"));
    // Command 21 writes block 05 with 11 22 33 44; flags 00 mean no error.
    p.Edit32->setText(QStringLiteral("21"));
    p.Edit31->setText(QStringLiteral("05 11 22 33 44"));
    p.Button3Click();
    EXPECT_EQ(text(p.Edit35), QStringLiteral("00 "));
    p.Edit32->setText(QStringLiteral("20"));
    p.Edit31->setText(QStringLiteral("05"));
    p.Button3Click();
    EXPECT_TRUE(trafficLines(*w).contains(QStringLiteral("TX 60: 49 22 20 10 00 00 00 00 00 07 E0 05 ")));
    EXPECT_EQ(text(p.Edit33), QStringLiteral("11 22 33 44 "));
    // Block 40 lies past the tag's blocks, so the flags carry 01 and the error field 10.
    p.Edit31->setText(QStringLiteral("40"));
    p.Button3Click();
    EXPECT_EQ(text(p.Edit35), QStringLiteral("01 "));
    EXPECT_EQ(text(p.Edit34), QStringLiteral("10 "));
    EXPECT_EQ(text(p.Edit33), QString());

    // Two UID bytes instead of eight.
    p.Edit30->setText(QStringLiteral("10 00"));
    p.Button3Click();
    EXPECT_EQ(prompts.shown.back(), "warning: Retype UID!");
}

TEST_F(ProtocolWindowTest, HitagSelectReadAndWrite)
{
    // One HITAG S transponder with UID A1B2C3D4.
    startReader({"--new-card", "hitags:A1B2C3D4"});
    auto w = openWindow();
    THitagPanel& p = *w->hitagPanel;
    // One click runs UID request, select and the default read command in turn.
    p.Button36Click();
    EXPECT_EQ(text(p.Edit52), QStringLiteral("A1 B2 C3 D4 "));
    EXPECT_EQ(text(p.Edit54), QStringLiteral("02 00 00 AA "));
    // The page read here holds four zero bytes followed by their CRC.
    const std::uint8_t zeros[4] = {};
    EXPECT_EQ(text(p.Edit55),
              QStringLiteral("00 00 00 00 %1 ").arg(common::crc8Hitag(zeros), 2, 16, QLatin1Char('0')).toUpper());
    // The select frame carries the UID after the typed byte 00 and a CRC over those 37 bits.
    EXPECT_TRUE(trafficLines(*w).contains(
        QStringLiteral("TX 30: 36 2D 28 00 A1 B2 C3 D4 %1 ")
            .arg(common::crc8HitagFrame(std::array<std::uint8_t, 5>{0, 0xA1, 0xB2, 0xC3, 0xD4}, 37), 2, 16,
                 QLatin1Char('0'))
            .toUpper()));

    // The simulator's control channel lists the transponder as selected.
    EXPECT_NE(control("list").find("A1B2C3D4:hitags:selected"), std::string::npos) << control("list");

    // Write page 4, then read it back.
    p.ComboBox16->setCurrentIndex(3);
    // Preset 3 is the page 4 write; CheckBox13 sends the data line after it.
    p.CheckBox13->setChecked(true);
    p.Button36Click();
    EXPECT_EQ(text(p.Edit55), QStringLiteral("ACK"));
    EXPECT_EQ(text(p.Edit56), QStringLiteral("ACK"));
    EXPECT_TRUE(trafficLines(*w).contains(QStringLiteral("TX 30: 09 28 02 12 34 56 78 D0 ")));
    p.CheckBox13->setChecked(false);
    // Reading page 4 returns the four bytes written and the same last byte D0 the data line ended
    // with.
    p.ComboBox16->setEditText(QStringLiteral("46 14 28 0C 04"));
    p.Button36Click();
    EXPECT_EQ(text(p.Edit55), QStringLiteral("12 34 56 78 D0 "));

    // The read lacks its second data byte and is refused after the UID request and select ran, so
    // the command field empties.
    p.ComboBox16->setEditText(QStringLiteral("46 14 28 0C"));
    p.Button36Click();
    EXPECT_EQ(prompts.shown.back(), "warning: Retype command!");
    EXPECT_EQ(text(p.Edit54), QStringLiteral("02 00 00 AA ")) << "the lines before went out";
    EXPECT_EQ(text(p.Edit55), QString());
}

TEST_F(ProtocolWindowTest, Screenshots)
{
    auto w = openWindow();
    auto* sub = w->iso14443aPanel->PageControlISO14443A;
    // The level 4 and timings pages are sub-tabs of the ISO14443A page, so that page is shown
    // first.
    w->PageControl1->setCurrentWidget(w->iso14443aPanel);
    for (QWidget* page : {static_cast<QWidget*>(w->level4Panel), static_cast<QWidget*>(w->timingsPanel)}) {
        sub->setCurrentWidget(page);
        // Pending events are processed so the switched page is laid out and painted before the
        // grab.
        QApplication::processEvents();
        w->grab().save(artifactPath(QStringLiteral("iso14443a_%1.png").arg(page->objectName())));
    }
    for (int i = 0; i < w->PageControl1->count(); ++i) {
        const QString name = w->PageControl1->tabText(i);
        // Only the ISO15693 and HiTAG tabs are captured, found by their tab text.
        if (name != QStringLiteral("ISO15693") && name != QStringLiteral("HiTAG"))
            continue;
        w->PageControl1->setCurrentIndex(i);
        QApplication::processEvents();
        w->grab().save(artifactPath(QStringLiteral("page_%1.png").arg(name)));
    }
}

}  // namespace
}  // namespace zelk::terminal::ui

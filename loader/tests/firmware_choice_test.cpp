/*
 * Tests for choosing which block of a parsed firmware file to load: splitting the device
 * identification, comparing versions, listing candidate blocks, and the choice with its messages
 * and questions. Each file is built from tag lines and the end record kEof, then parsed through
 * file(). Each choice runs against a RecordingView. The tests then read back the boxes, rows,
 * status text and monitor lines that the view remembered. Dialog answers are set beforehand
 * through answerYes and chosenRow.
 */
#include "zelk/loader/firmware_choice.h"

#include <gtest/gtest.h>

#include "recording_view.h"

namespace zelk::loader {
namespace {

using test::RecordingView;

TEST(FirmwareChoice, SplitsIdentification)
{
    struct Case {
        const char* id;
        Identification parts;
    };
    // The identification splits at its first two spaces, so the version keeps the rest: "ABC 1.0
    // 2.3 beta" gives the version "2.3 beta". Any missing part is empty.
    const Case cases[] = {
        {"ABC 1.0 2.3", {"ABC", "1.0", "2.3"}},           {"ABC", {"ABC", "", ""}}, {"ABC 1.0", {"ABC", "1.0", ""}},
        {"ABC 1.0 2.3 beta", {"ABC", "1.0", "2.3 beta"}}, {"", {"", "", ""}},
    };
    for (const auto& c : cases) {
        const Identification got = splitIdentification(c.id);
        EXPECT_EQ(got.name, c.parts.name) << c.id;
        EXPECT_EQ(got.hardware, c.parts.hardware) << c.id;
        EXPECT_EQ(got.version, c.parts.version) << c.id;
    }
}

TEST(FirmwareChoice, ComparesVersionsCharacterByCharacter)
{
    EXPECT_TRUE(deviceVersionLater("2.9", "2.10"));  // '9' > '1' at the third character
    EXPECT_FALSE(deviceVersionLater("2.10", "2.9"));
    EXPECT_FALSE(deviceVersionLater("2.1", "2.1"));
    EXPECT_FALSE(deviceVersionLater("2.1", "2.1.5"));  // equal over the shorter length
    EXPECT_FALSE(deviceVersionLater("\xD0", "A"));     // signed bytes: 0xD0 is below 'A'
}

// A parse that is not Ok is recorded as a failure, but the test goes on and gets the file anyway.
FirmwareFile file(const std::string& text)
{
    FirmwareFile f;
    EXPECT_EQ(f.parse(text), FirmwareFile::Result::Ok);
    return f;
}

// Each block here ends with this record, and a tag line after it begins the next block.
const std::string kEof = ":00000001FF\r\n";

TEST(FirmwareChoice, Candidates)
{
    const FirmwareFile f = file(";HWD=1\r\n" + kEof + ";NAME=RD\r\n;HWD=1\r\n" + kEof + ";NAME=RD\r\n;HWD=2\r\n" +
                                kEof + ";NAME=XX\r\n" + kEof + ";HWD=1\r\n" + kEof);
    using V = std::vector<int>;
    // A block without NAME fits only as the first block; HWD must match when the device names one.
    EXPECT_EQ(firmwareCandidates(f, {"RD", "1", ""}), (V{0, 1}));
    // Block 0 stays in although its HWD=1 differs from the device's 2, because the nameless first
    // block is listed without a hardware check. Block 4, also nameless and with a matching HWD=1,
    // never is.
    EXPECT_EQ(firmwareCandidates(f, {"RD", "2", ""}), (V{0, 2}));
    EXPECT_EQ(firmwareCandidates(f, {"RD", "", ""}), (V{0, 1, 2}));
    EXPECT_EQ(firmwareCandidates(f, {"ZZ", "", ""}), (V{0}));
    const FirmwareFile named = file(";NAME=RD\r\n" + kEof);
    EXPECT_EQ(firmwareCandidates(named, {"RD", "3", ""}), V{});  // no HWD tag
}

TEST(FirmwareChoice, NoFittingFirmware)
{
    // Neither block is nameless or named RD, so the device "RD 1 2" has no candidate.
    const FirmwareFile f = file(";NAME=A\r\n" + kEof + ";NAME=B\r\n" + kEof);
    for (bool autoMode : {false, true}) {
        RecordingView view;
        EXPECT_FALSE(chooseFirmware(f, {"RD 1 2", true, 1, autoMode}, view));
        const std::string text =
            "Выбранный файл не содержит прошивки для данного устройства (RD 1 2)! Процесс будет прекращен!";
        // Auto mode skips the message box but still writes the status line and the monitor. The
        // monitor gets the same text followed by CR LF.
        EXPECT_EQ(view.boxes.size(), autoMode ? 0u : 1u);
        if (!autoMode) {
            EXPECT_EQ(view.boxes[0].text, text);
        }
        EXPECT_EQ(view.text(ViewText::StatusLine), "Нет прошивки");
        EXPECT_EQ(view.monitor, text + "\r\n");
    }
}

TEST(FirmwareChoice, PicksCandidateOrAsks)
{
    const FirmwareFile f = file(";NAME=A\r\n;VER=1\r\n" + kEof + ";NAME=B\r\n;HWD=2\r\n" + kEof);
    RecordingView view;
    // Block 0 is named A, so block 1 is the only candidate and is taken without the dialog.
    auto choice = chooseFirmware(f, {"B 2", true, 1, false}, view);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->block, 1);
    EXPECT_TRUE(view.rows.empty());

    // Without an identification the dialog decides; its rows show "---" for a missing NAME.
    const FirmwareFile g = file(";VER=1\r\n" + kEof + ";NAME=B\r\n;HWD=2\r\n" + kEof);
    view.chosenRow = 1;
    // The second field false marks the identification as not given, so both blocks go to the
    // dialog, and chosenRow 1 selects block 1.
    choice = chooseFirmware(g, {"B 2", false, 1, false}, view);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->block, 1);
    ASSERT_EQ(view.rows.size(), 2u);
    EXPECT_EQ(view.rows[0].name, "---");
    EXPECT_EQ(view.rows[0].version, "1");
    EXPECT_EQ(view.rows[1].hardware, "2");
    view.chosenRow.reset();
    // An empty answer from the dialog leaves no choice.
    EXPECT_FALSE(chooseFirmware(g, {"", false, 1, false}, view));

    // One block is taken without asking.
    view.rows.clear();
    choice = chooseFirmware(file(kEof), {"", false, 1, false}, view);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->block, 0);
    EXPECT_TRUE(view.rows.empty());
}

TEST(FirmwareChoice, VersionQuestions)
{
    struct Case {
        const char* tags;
        const char* deviceId;
        const char* question;  // nullptr: none asked
    };
    // The version is the third part of the identification. "2.9" counts as later than "2.10"
    // because '9' beats '1' at the third character, so that case asks. "3.0" is later than "2.9",
    // so no question comes.
    const Case cases[] = {
        {"", "RD 1 2.9",
         "Устройство имеет версию встроенного ПО \"2.9\". Файл прошивки не содержит тэга версии (версия неизвестна)! "
         "Продолжить выполнение обновления ПО?"},
        {";VER=\r\n", "RD 1 2.9",
         "Устройство имеет версию встроенного ПО \"2.9\". Файл прошивки содержит пустой тэг версии (версия "
         "неизвестна)! Продолжить выполнение обновления ПО?"},
        {";VER=2.10\r\n", "RD 1 2.9",
         "Устройство имеет версию встроенного ПО более позднюю (2.9), чем имеющаяся в файле прошивки (2.10)! "
         "Продолжить выполнение обновления ПО?"},
        {";VER=3.0\r\n", "RD 1 2.9", nullptr},
        {"", "RD 1", nullptr},  // the device tells no version
    };
    for (const auto& c : cases) {
        // The tags sit before the end record, inside the one block that matches "RD 1".
        const FirmwareFile f = file(std::string(";NAME=RD\r\n;HWD=1\r\n") + c.tags + kEof);
        for (bool yes : {true, false}) {
            RecordingView view;
            view.answerYes = yes;
            const auto choice = chooseFirmware(f, {c.deviceId, true, 1, true}, view);  // asked in auto mode too
            if (!c.question) {
                EXPECT_TRUE(view.boxes.empty()) << c.tags;
                EXPECT_TRUE(choice) << c.tags;
                continue;
            }
            ASSERT_EQ(view.boxes.size(), 1u) << c.tags;
            EXPECT_EQ(view.boxes[0].text, c.question);
            EXPECT_EQ(view.boxes[0].caption, "Информация");
            EXPECT_EQ(view.boxes[0].buttons, MsgButtons::YesNo);
            // Yes keeps the choice; No leaves it empty.
            EXPECT_EQ(choice.has_value(), yes) << c.tags;
        }
    }
}

TEST(FirmwareChoice, SegmentCheck)
{
    struct Case {
        const char* seg;
        int segments;
        bool ok;
        std::uint8_t segment;
    };
    // SEG must lie from 0 to one less than the segment count, so 3 of 3 and -1 fail with a message
    // box. No SEG tag gives segment 0, and so does an empty SEG, even with no segments offered.
    const Case cases[] = {{"", 1, true, 0},
                          {";SEG=2\r\n", 3, true, 2},
                          {";SEG=3\r\n", 3, false, 0},
                          {";SEG=-1\r\n", 3, false, 0},
                          {";SEG=\r\n", 0, true, 0}};
    for (const auto& c : cases) {
        RecordingView view;
        const auto choice = chooseFirmware(file(std::string(c.seg) + kEof), {"", false, c.segments, false}, view);
        ASSERT_EQ(choice.has_value(), c.ok) << c.seg;
        if (c.ok) {
            EXPECT_EQ(choice->segment, c.segment) << c.seg;
        } else {
            EXPECT_EQ(view.boxes.size(), 1u) << c.seg;
        }
    }
    RecordingView view;
    chooseFirmware(file(";SEG=3\r\n" + kEof), {"", false, 3, false}, view);
    EXPECT_EQ(view.boxes.at(0).text,
              "Номер сегмента для записи из файла прошивки является недопустимым (3 при доступных 3 сегментах для "
              "записи)! Процесс будет прекращен!");
}

}  // namespace
}  // namespace zelk::loader

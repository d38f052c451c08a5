// kev's window, offscreen: its controls, the enabling rules, the key box, the help page, and
// a work card made through the window against the simulated reader on a virtual COM port.
#include <climits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>

#include "issuer/ui/main_window.h"
#include "simulated_reader.h"
#include "window_test_support.h"
#include "zelk/issuer/issuer_link.h"
#include "zelk/readersim/card_image.h"
#include "zelk/testsupport/temp_env.h"

namespace zelk::issuer::ui {
namespace {

using testsupport::TempDir;

class KevWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        // Routes the window's message boxes to `prompts`, so tests read them from prompts.shown
        // instead of waiting on a dialog; TearDown unsets it so no later test points at this
        // fixture's destroyed prompter.
        setPrompter(&prompts);
    }
    void TearDown() override { setPrompter(nullptr); }

    // Builds a window on `link`. With no help path it gets none.rtf inside the fresh temporary
    // directory, which keeps the tests away from the program's own help file.
    std::unique_ptr<TMainWindow> openWindow(Transactor& link, const QString& help = QString())
    {
        auto w = std::make_unique<TMainWindow>(link, help.isEmpty() ? u8(dir.file("none.rtf").c_str()) : help);
        // Shown so that visibility, enabled state and grab() act on a laid-out window.
        w->show();
        return w;
    }

    // Looks a control up by its object name, for the tests that check controls through the design
    // tables.
    template <class T>
    static T* find(QWidget* root, const char* name)
    {
        return testsupport::findControl<T>(root, name);
    }

    // Types `text` into the key box, as the keyboard would.
    static void type(TMainWindow& w, const QString& text) { testsupport::typeKeys(w.ComboBox1->lineEdit(), text); }

    // Temporary directory for the default help path and for the folder made by the not-found help
    // test.
    TempDir dir;
    ScriptedPrompter prompts{boxLine};  // questions answered Cancel unless the test says otherwise
    // Its command count stays 0 in every test where the window must not talk to a reader.
    NoReader noReader;
};

// ---------------------------------------------------------------------------------------------
// Controls and captions

struct Caption {
    // Object name of the control; the same pair serves button texts, tooltips and group titles,
    // depending on the table.
    const char* name;
    const char* text;
};
// The captions and hints of the window's design.
constexpr Caption kButtons[] = {
    {"Button15", "Создать рабочую карту"},
    {"Button2", "Прочесть карту"},
    {"Button6", "^"},
    {"Button3", "Удалить карту из системы"},
    {"Button1", "Загрузить настройки с карты программирования"},
    {"Button4", "X Запретить изменения X"},
    {"Button9", "Создать инициализационную карту для нового считывателя"},
    {"Button5", "Создать инициализационную карту для Системного считывателя"},
    {"Button14", "Создать карту программирования"},
    {"Button7", "Прочесть карту"},
};
// Check boxes and radio buttons, looked up as QAbstractButton so that one loop covers both kinds.
constexpr Caption kCheckAndRadio[] = {
    {"CheckBox1", "Инкрементировать"},   {"CheckBox2", "+ Левая четность,"}, {"CheckBox4", "инверт."},
    {"CheckBox3", "+ Правая четность,"}, {"CheckBox5", "инверт."},           {"RadioButton1", "Стандартные форматы:"},
    {"RadioButton2", "Wiegand, длина:"},
};
// Tooltips; Button9 and Button5 carry the same hint.
constexpr Caption kHints[] = {
    {"ComboBox1", "6 байт, 12 цифр, шестнадцатиричный формат"},
    {"Button9", "Указывайте текущий Ключ Системы считывателя! По умолчанию для нового считывателя FFFFFFFFFFFF."},
    {"Button5", "Указывайте текущий Ключ Системы считывателя! По умолчанию для нового считывателя FFFFFFFFFFFF."},
    {"Button14", "Запись всех настроек на карту."},
};
// Group box titles.
constexpr Caption kGroups[] = {
    {"GroupBoxMake", "Создание рабочих карт"},      {"GroupBoxCheck", "Проверка рабочих карт"},
    {"GroupBoxDelete", "Удаление карт из системы"}, {"GroupBoxNumberMode", "Режим генерации номера карты"},
    {"GroupBoxInterface", "Формат интерфейса"},
};
// Expected range, initial value and read-only flag of one spin box.
struct Spin {
    const char* name;
    int min, max, value;
    bool readOnly;
};
// CSpinEdit3 spans the whole int range, so the facility -7 of the round-trip test fits. The three
// read-only boxes (9, 7 and 8) are the ones the work-card test later sees filled with 1, 1 and 2.
constexpr Spin kSpins[] = {
    {"CSpinEdit10", 0, 7, 0, false},    {"CSpinEdit1", 0, 39, 2, false},
    {"CSpinEdit2", 0, 64, 24, false},   {"CSpinEdit3", INT_MIN, INT_MAX, 0, false},
    {"CSpinEdit4", 0, 65535, 0, false}, {"CSpinEdit9", 0, 65535, 0, true},
    {"CSpinEdit7", 0, 255, 0, true},    {"CSpinEdit8", 0, 65535, 0, true},
};

// Opens the window with no reader and checks each control listed in the tables against its design
// state; the last check shows that building the window sends no command.
TEST_F(KevWindowTest, ControlsCarryTheirNamesCaptionsAndHints)
{
    auto w = openWindow(noReader);
    EXPECT_EQ(w->windowTitle(), u8("KEV v2.0"));
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(w->minimumSize(), w->maximumSize()) << "fixed size";
    const char* tabs[] = {"Эмиссия", "Настройки", "Тест карты", "Помощь"};
    ASSERT_EQ(w->PageControl1->count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(w->PageControl1->tabText(i), u8(tabs[i]));
    // Panel 0 reports the search on noReader; panel 1 stays empty until a card is read or written.
    EXPECT_EQ(w->statusPanels[0]->text(), u8("None reader found"));
    EXPECT_EQ(w->statusPanels[1]->text(), QString());

    for (const Caption& c : kButtons)
        EXPECT_EQ(find<QPushButton>(w.get(), c.name)->text(), u8(c.text)) << c.name;
    for (const Caption& c : kCheckAndRadio)
        EXPECT_EQ(find<QAbstractButton>(w.get(), c.name)->text(), u8(c.text)) << c.name;
    for (const Caption& c : kHints)
        EXPECT_EQ(find<QWidget>(w.get(), c.name)->toolTip(), u8(c.text)) << c.name;
    for (const Caption& c : kGroups)
        EXPECT_EQ(find<QGroupBox>(w.get(), c.name)->title(), u8(c.text)) << c.name;
    for (const Spin& s : kSpins) {
        const QSpinBox* box = find<QSpinBox>(w.get(), s.name);
        EXPECT_EQ(box->minimum(), s.min) << s.name;
        EXPECT_EQ(box->maximum(), s.max) << s.name;
        EXPECT_EQ(box->value(), s.value) << s.name;
        EXPECT_EQ(box->isReadOnly(), s.readOnly) << s.name;
    }
    for (const char* name :
         {"CheckBox6", "CheckBox7", "CheckBox8", "CheckBox9", "CheckBox10", "CheckBox11", "CheckBox12"})
        EXPECT_FALSE(find<QCheckBox>(w.get(), name)->isChecked()) << name;
    EXPECT_TRUE(find<QCheckBox>(w.get(), "CheckBox1")->isChecked());
    EXPECT_TRUE(find<QLineEdit>(w.get(), "Edit2")->isReadOnly());
    EXPECT_TRUE(find<QPlainTextEdit>(w.get(), "Memo1")->isReadOnly());
    EXPECT_NE(find<QLabel>(w.get(), "Label9"), nullptr);

    // Lists: the key presets with the first selected, the formats, the number modes.
    const QComboBox* keys = find<QComboBox>(w.get(), "ComboBox1");
    // Preset 2 is the one WorkCardFromACleanCard later picks by its index.
    ASSERT_EQ(keys->count(), 3);
    EXPECT_EQ(keys->itemText(2), u8("F5.C9.F5.F1.C9.C3     // Zivareva default Key"));
    EXPECT_EQ(keys->currentText(), u8("00.00.00.00.00.00    // No Key"));
    const QComboBox* formats = find<QComboBox>(w.get(), "ComboBox2");
    ASSERT_EQ(formats->count(), 7);
    EXPECT_EQ(formats->itemText(3), u8("KSF (Wiegand 33)"));
    EXPECT_EQ(formats->currentText(), u8("Wiegand 26"));
    EXPECT_TRUE(find<QRadioButton>(w.get(), "RadioButton1")->isChecked());
    const QComboBox* modes = find<QComboBox>(w.get(), "ComboBox3");
    ASSERT_EQ(modes->count(), 6);
    EXPECT_EQ(modes->itemText(3), u8("UID как номер карты (без авторизации)."));
    EXPECT_EQ(modes->currentIndex(), 0);
    EXPECT_EQ(noReader.commands, 0) << "the window alone sends nothing";
}

// Every setting goes into the controls and comes back out unchanged.
TEST_F(KevWindowTest, SettingsRoundTripThroughTheControls)
{
    auto w = openWindow(noReader);
    // Every field differs from its default, so a field that is dropped or swapped on the way
    // through the controls breaks equality.
    IssuerSettings custom;
    custom.cell = 5;
    custom.systemKey = "f5.c9.f5.f1.c9.c3";
    custom.workingSector = 39;
    // 0xA5 sets bits 0, 2, 5 and 7.
    custom.enabledCells = 0xA5;
    custom.standardFormat = false;
    custom.standardFormatIndex = 4;
    custom.bitLength = 64;
    custom.interfaceFlags = kLeadingParity | kTrailingParityInverted;
    custom.numberMode = nmUidOnFailedAuthentication;
    custom.increment = false;
    custom.facility = -7;
    custom.code = 65535;
    custom.mask = "00.00.12.34.56.00.00.00";
    custom.counter = 12;
    custom.programmingKey = {1, 2, 3, 4, 5, 6};
    // A UID mode disables the number fields and unchecks "Инкрементировать", so this case shows
    // that disabled controls still give back what was written.
    IssuerSettings uidMode;
    uidMode.numberMode = nmUidOnAuthentication;
    uidMode.increment = false;
    uidMode.interfaceFlags = kParityFlags;
    // Three cases: the defaults, custom and uidMode; each must come back equal in every field.
    for (const IssuerSettings& s : {IssuerSettings{}, custom, uidMode}) {
        w->WriteSettings(s);
        EXPECT_EQ(w->ReadSettings(), s) << s.systemKey << " mode " << s.numberMode;
    }
    // A cell the readers do not have is shown as 0.
    custom.cell = 9;
    w->WriteSettings(custom);
    // CSpinEdit10 runs from 0 to 7, so 9 is out of range; a plain QSpinBox::setValue would clamp
    // it to 7, but the window shows 0.
    EXPECT_EQ(w->CSpinEdit10->value(), 0);
}

// "^" takes the number shown from a work card into the fields the next card is made from.
TEST_F(KevWindowTest, CopyShownNumberFillsTheWorkCardFields)
{
    auto w = openWindow(noReader);
    // The DS1990 example as a card shows it: facility 0x78, code 0x9ABC, the rest in the mask.
    w->ShowWorkCard({0x78, 0x9ABC, "00.00.12.34.56.00.00.00"});
    // Button6 is the "^" button.
    w->Button6->click();
    EXPECT_EQ(w->CSpinEdit3->value(), 0x78);
    EXPECT_EQ(w->CSpinEdit4->value(), 0x9ABC);
    EXPECT_EQ(w->Edit1->text(), QStringLiteral("00.00.12.34.56.00.00.00"));
    EXPECT_TRUE(w->CheckBox1->isChecked()) << "nothing else changes";
    EXPECT_EQ(noReader.commands, 0);
}

// ---------------------------------------------------------------------------------------------
// Enabling rules

struct ModeCase {
    int mode;
    // Expected enabled state of Button15, the work-card button.
    bool workCardButton;
    bool numberFields;  // facility, code, mask and "Инкрементировать", which is also unchecked
};
// The number modes' table: modes 1 and 3 take the number from the UID, mode 3 needs no work card.
constexpr ModeCase kModes[] = {
    {0, true, true}, {1, true, false}, {2, true, true}, {3, false, false}, {4, true, true}, {5, true, true},
};

TEST_F(KevWindowTest, NumberModeEnablesTheWorkCardControls)
{
    auto w = openWindow(noReader);
    for (const ModeCase& c : kModes) {
        // Checked again before each mode, so that the unchecking in modes 1 and 3 is seen as done
        // by that mode and not left over from the case before.
        w->CheckBox1->setChecked(true);
        w->ComboBox3->setCurrentIndex(c.mode);
        EXPECT_EQ(w->Button15->isEnabled(), c.workCardButton) << c.mode;
        for (QWidget* field : std::initializer_list<QWidget*>{w->CSpinEdit3, w->CSpinEdit4, w->Edit1, w->CheckBox1})
            EXPECT_EQ(field->isEnabled(), c.numberFields) << c.mode << " " << field->objectName().toStdString();
        EXPECT_EQ(w->CheckBox1->isChecked(), c.numberFields) << c.mode;
    }
}

TEST_F(KevWindowTest, FormatRadioButtonsEnableTheListOrTheCustomControls)
{
    auto w = openWindow(noReader);
    // Collects the enabled state of the custom Wiegand controls in a fixed order: the length spin
    // box, then the four parity check boxes.
    const auto custom = [&] {
        return std::vector<bool>{w->CSpinEdit2->isEnabled(), w->CheckBox2->isEnabled(), w->CheckBox4->isEnabled(),
                                 w->CheckBox3->isEnabled(), w->CheckBox5->isEnabled()};
    };
    const std::vector<bool> all(5, true), none(5, false);
    EXPECT_TRUE(w->ComboBox2->isEnabled());
    EXPECT_EQ(custom(), none);
    w->RadioButton2->click();
    EXPECT_FALSE(w->ComboBox2->isEnabled());
    EXPECT_EQ(custom(), all);
    // Switching back shows that the rule works in both directions.
    w->RadioButton1->click();
    EXPECT_TRUE(w->ComboBox2->isEnabled());
    EXPECT_EQ(custom(), none);
}

TEST_F(KevWindowTest, LockDisablesTheSettingsUntilTheEnd)
{
    auto w = openWindow(noReader);
    // Button4 is the lock button.
    w->Button4->click();
    EXPECT_TRUE(w->Locked());
    EXPECT_FALSE(w->PageControl1->isTabVisible(1)) << "\"Настройки\" is hidden";
    for (QWidget* locked : std::initializer_list<QWidget*>{
             w->TabSheet2, w->GroupBoxInterface, w->GroupBoxNumberMode, w->GroupBoxKey, w->Button9, w->Button5,
             w->Button14, w->CSpinEdit3, w->CSpinEdit4, w->Edit1, w->CheckBox1, w->Button1, w->Button6, w->Button4})
        EXPECT_FALSE(locked->isEnabled()) << locked->objectName().toStdString();
    // The card buttons stay usable while the settings are locked.
    for (QWidget* free : std::initializer_list<QWidget*>{w->Button15, w->Button2, w->Button3, w->Button7})
        EXPECT_TRUE(free->isEnabled()) << free->objectName().toStdString();
    EXPECT_TRUE(w->CheckBox1->isChecked()) << "the lock changes no setting";

    // Nothing undoes it: not a programming card's settings, not the number mode's rules.
    IssuerSettings loaded;
    // These settings would otherwise enable the number fields and, through standardFormat false,
    // the custom format controls checked below.
    loaded.numberMode = nmNoCode;
    loaded.standardFormat = false;
    w->WriteSettings(loaded);
    for (QWidget* locked : std::initializer_list<QWidget*>{w->CSpinEdit3, w->Button4, w->CSpinEdit2, w->CheckBox2})
        EXPECT_FALSE(locked->isEnabled()) << locked->objectName().toStdString();
    EXPECT_FALSE(w->PageControl1->isTabVisible(1));
    // The mode that needs no work card still disables its button.
    loaded.numberMode = nmUidWithoutAuthentication;
    w->WriteSettings(loaded);
    EXPECT_FALSE(w->Button15->isEnabled());
}

// ---------------------------------------------------------------------------------------------
// The key box

struct KeyTyping {
    const char* typed;
    // The text left in the box, e.g. "xyz12g/3," keeps "123" and "ключ 4f" keeps " 4F": letters
    // that are not hex digits are dropped, the blank stays and "f" is raised.
    const char* kept;
};
// Upper case; hex digits, blank, "." and "-" only.
constexpr KeyTyping kKeyTyping[] = {
    {"ff.ff.ff.ff.ff.ff", "FF.FF.FF.FF.FF.FF"},
    {"a0-b1 c2", "A0-B1 C2"},
    {"xyz12g/3,", "123"},
    {"ключ 4f", " 4F"},
};

TEST_F(KevWindowTest, KeyBoxKeepsUpperCaseHexOnly)
{
    auto w = openWindow(noReader);
    for (const KeyTyping& c : kKeyTyping) {
        // Emptied before each case, so that cases do not add up.
        w->ComboBox1->setEditText(QString());
        type(*w, u8(c.typed));
        EXPECT_EQ(w->ComboBox1->currentText(), u8(c.kept)) << c.typed;
    }
    // Backspace is the box's own.
    w->ComboBox1->setEditText(QStringLiteral("AB"));
    // Cursor to the end, so the backspace removes the last character, "B".
    w->ComboBox1->lineEdit()->end(false);
    // The event carries "\b" as its text, as a keyboard sends it; the filter must let it through
    // and not drop it as a non-hex character.
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
    QApplication::sendEvent(w->ComboBox1->lineEdit(), &backspace);
    EXPECT_EQ(w->ComboBox1->currentText(), QStringLiteral("A"));
}

struct KeyText {
    const char* text;
    // Whether leaving the tab shows the length error. The preset with its trailing remark passes,
    // because the text after the sixth byte is not read.
    bool refused;
};
// Six bytes are needed; a seventh is not read; a lone digit is a byte of its own.
constexpr KeyText kKeyTexts[] = {
    {"FF.FF.FF.FF.FF", true},
    {"FF.FF.FF.FF.FF.FF.FF", false},
    {"1.2.3.4.5.6", false},
    {"", true},
    {"F5.C9.F5.F1.C9.C3     // Zivareva default Key", false},
};

TEST_F(KevWindowTest, LeavingATabWithABadKeySaysSo)
{
    auto w = openWindow(noReader);
    for (const KeyText& c : kKeyTexts) {
        // Moves to tab 1 first, so that setting index 0 is a real change of tab; setting the tab
        // that is already current emits no change.
        w->PageControl1->setCurrentIndex(1);
        w->ComboBox1->setEditText(u8(c.text));
        // Cleared after the edit, so only what the tab change shows is counted.
        prompts.shown.clear();
        w->PageControl1->setCurrentIndex(0);
        const std::vector<std::string> expected =
            c.refused ? std::vector<std::string>{"error: Ключ должен иметь длину 6 байт!"} : std::vector<std::string>{};
        EXPECT_EQ(prompts.shown, expected) << c.text;
    }
    // A card operation stops there too, before the reader hears of it.
    w->ComboBox1->setEditText(QStringLiteral("FF"));
    prompts.shown.clear();
    // Button15 with a one-byte key: the error comes first, and the zero command count shows the
    // reader was never asked.
    w->Button15->click();
    EXPECT_EQ(prompts.shown, std::vector<std::string>{"error: Ключ должен иметь длину 6 байт!"});
    EXPECT_EQ(noReader.commands, 0);
}

// ---------------------------------------------------------------------------------------------
// Help

TEST_F(KevWindowTest, HelpPageShowsTheHelpFileBesideTheProgram)
{
    // The build puts HELP.rtf next to the programs, where the window looks for it.
    auto w = openWindow(noReader, u8(testsupport::programPath("HELP.rtf").c_str()));
    const QString text = w->RichEdit1->toPlainText();
    // On failure only the first 200 characters are printed.
    EXPECT_TRUE(text.contains(u8("KEV — выпуск карт Mifare Classic"))) << text.left(200).toStdString();
    EXPECT_FALSE(text.contains(u8("Not found HELP.rtf")));
    EXPECT_TRUE(w->RichEdit1->isReadOnly());
}

TEST_F(KevWindowTest, HelpPageWithoutTheFileSaysNotFound)
{
    // A directory at the help path: a path that exists but is not a file must also give the
    // not-found text.
    dir.mkdir("HELP.rtf");  // a folder of that name is no help file either
    // Both paths, a missing file and the directory, must give the same text.
    for (const std::string& path : {dir.file("missing.rtf"), dir.file("HELP.rtf")}) {
        auto w = openWindow(noReader, u8(path.c_str()));
        EXPECT_EQ(w->RichEdit1->toPlainText(), u8("Not found HELP.rtf")) << path;
    }
}

// ---------------------------------------------------------------------------------------------
// Through the window to the simulated reader

class KevWithReader : public KevWindowTest {
protected:
    // The status sink set in WorkCardFromACleanCard captures the test's window and vector, which
    // die with the test body; it is cleared so that a status the link reports afterwards reaches
    // neither.
    void TearDown() override
    {
        link.setStatusSink({});
        KevWindowTest::TearDown();
    }

    // Writes the card image into the reader's directory, then starts the simulator with it.
    // ASSERTs here only leave this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void startReader(const sim::Card& card)
    {
        std::string error;
        ASSERT_TRUE(sim::saveCardImage(card, reader.dir.file("card.txt"), &error)) << error;
        ASSERT_NO_FATAL_FAILURE(reader.Start({"--card", reader.dir.file("card.txt")}));
    }

    // Upper-case hex, two digits per byte and no separators, e.g. {0x01, 0xAB} gives "01AB", the
    // form of the expected block strings.
    static std::string hex(ByteView bytes)
    {
        std::ostringstream out;
        for (std::uint8_t b : bytes)
            out << "0123456789ABCDEF"[b >> 4] << "0123456789ABCDEF"[b & 15];
        return out.str();
    }

    // Declared before link: members are destroyed in reverse order, so link goes first.
    testing::SimulatedReader reader;
    IssuerLink link;  // says goodbye to the reader before it is stopped
};

TEST_F(KevWithReader, WorkCardFromACleanCard)
{
    // The same UID comes back as the key of reader.Saved and, in lower case, in the card test's
    // second line.
    const Bytes uid{0x04, 0xA1, 0xB2, 0xC3};
    auto clean = sim::makeCard(sim::CardType::Classic1K, uid);
    ASSERT_NE(clean, nullptr);
    ASSERT_NO_FATAL_FAILURE(startReader(*clean));

    auto w = openWindow(link, u8(testsupport::programPath("HELP.rtf").c_str()));
    std::vector<std::string> linkTexts;
    // The sink records each text and forwards it to the window, so the status panel and linkTexts
    // see the same texts.
    link.Start([&](const std::string& text) {
        linkTexts.push_back(text);
        w->ShowLinkStatus(text);
    });
    // The reader starts at 9600 bit/s and is moved to 115200 before it is shown.
    EXPECT_EQ(w->statusPanels[0]->text(), u8("Reader 1a.2b.3c.4d at COM1"));
    EXPECT_EQ(linkTexts.front(), "Search reader at COM1");

    // Index 2 selects the third key preset.
    w->ComboBox1->setCurrentIndex(2);  // F5.C9.F5.F1.C9.C3
    w->CSpinEdit3->setValue(1);
    w->CSpinEdit4->setValue(2);
    w->Button15->click();
    EXPECT_EQ(prompts.shown, std::vector<std::string>{"information: OK"});
    EXPECT_EQ(w->statusPanels[1]->text(), u8("Рабочая карта 1:2"));
    // "Инкрементировать" is checked by default, so code 2 moves on to 3 after the write.
    EXPECT_EQ(w->CSpinEdit4->value(), 3) << "the next card gets the next code";
    EXPECT_EQ(w->CSpinEdit9->value(), 1);
    EXPECT_EQ(w->CSpinEdit7->value(), 1);
    // The read-only fields now hold 1, 1 and 2; 1 and 2 are also the facility and code that were
    // written.
    EXPECT_EQ(w->CSpinEdit8->value(), 2);
    EXPECT_EQ(w->Edit2->text(), QStringLiteral("00.00.00.00.00.00.00.00"));
    // Screenshot saved as a test artifact.
    w->grab().save(artifactPath(QStringLiteral("kev.png")));

    const auto card = reader.Saved("04A1B2C3");
    ASSERT_NE(card, nullptr);
    // Wiegand 26 keeps 24 bits: facility 1, code 2 and no mask make 0x010002, left-aligned in
    // the block, most significant byte first.
    EXPECT_EQ(hex(card->block(8)), "01000200000000000000000000000000");
    EXPECT_EQ(hex(card->block(9)), "00000000000000000000000000000000");
    // The working sector's trailer: the system key as key A and B, transport access bytes, DD.
    EXPECT_EQ(hex(card->block(11)), "F5C9F5F1C9C3FF0780DDF5C9F5F1C9C3");
    // With four blocks per sector on a Classic 1K card, the default working sector 2 covers blocks
    // 8 to 11 with its trailer at 11, and block 7 is sector 1's trailer.
    EXPECT_EQ(hex(card->block(7)), hex(clean->block(7))) << "sector 1 is left as it was";

    // The card test lists the new work card in its sector.
    w->PageControl1->setCurrentIndex(2);
    // Button7 reads the card on the "Тест карты" tab.
    w->Button7->click();
    const QStringList lines = w->Memo1->toPlainText().split(QLatin1Char('\n'));
    // 19 lines = the search line + the card line + 16 sectors of a 1K card + the end line; sector
    // n is at index n + 2, so sector 2 is at 4 and sector 15 at 17.
    ASSERT_EQ(lines.size(), 19) << w->Memo1->toPlainText().toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("== Searching... =="));
    EXPECT_EQ(lines[1], QStringLiteral("Found Mifare Standard 4-byte UID card 04a1b2c3"));
    EXPECT_EQ(lines[2], QStringLiteral("*  0: Transport Key"));
    EXPECT_EQ(lines[4], u8("*  2: Рабочая карта"));
    EXPECT_EQ(lines[17], QStringLiteral("* 15: Transport Key"));
    EXPECT_EQ(lines[18], QStringLiteral("== End reading =="));
    // A screenshot of each tab.
    for (int i = 0; i < w->PageControl1->count(); ++i) {
        w->PageControl1->setCurrentIndex(i);
        w->grab().save(artifactPath(QStringLiteral("kev_tab%1.png").arg(i)));
    }
    EXPECT_EQ(prompts.shown.size(), 1u) << "no further messages";
}

}  // namespace
}  // namespace zelk::issuer::ui

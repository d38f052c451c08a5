// kevplus's window, offscreen: what the Mifare Plus edition adds to kev's window (the card
// initialisation page with its log, the 16-byte key presets, the Classic-allowed box), its key
// length check, and a delivered card personalised and made a work card through the window
// against the simulated reader on a virtual COM port.
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>

#include "issuer/ui/main_window.h"
#include "simulated_reader.h"
#include "window_test_support.h"
#include "zelk/issuer/issuer_link.h"
#include "zelk/issuer/plus_issuer.h"
#include "zelk/readersim/plus_card.h"
#include "zelk/testsupport/temp_env.h"

namespace zelk::issuer::ui {
namespace {

using testsupport::TempDir;

class KevPlusWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        setPrompter(&prompts);
    }
    void TearDown() override { setPrompter(nullptr); }

    std::unique_ptr<TMainWindow> openWindow(Transactor& link, Edition edition = Edition::KevPlus)
    {
        auto w = std::make_unique<TMainWindow>(link, u8(dir.file("none.rtf").c_str()), edition);
        w->show();
        return w;
    }

    TempDir dir;
    ScriptedPrompter prompts{boxLine};  // questions answered Cancel unless the test says otherwise
    NoReader noReader;
};

TEST_F(KevPlusWindowTest, CaptionTabsAndTheInitialisationPage)
{
    auto w = openWindow(noReader);
    EXPECT_EQ(w->windowTitle(), u8("KEV PLUS v3.0"));
    EXPECT_EQ(w->minimumSize(), w->maximumSize()) << "fixed size";
    const char* tabs[] = {"Инициализация карт", "Эмиссия", "Настройки", "Тест карты", "Помощь"};
    ASSERT_EQ(w->PageControl1->count(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(w->PageControl1->tabText(i), u8(tabs[i]));
    EXPECT_EQ(w->PageControl1->widget(0), w->TabSheet5);
    EXPECT_EQ(w->PageControl1->currentIndex(), 0);

    EXPECT_EQ(w->GroupBoxPersonalise->title(), u8(" Перевод карт из транспортной в рабочую конфигурацию "));
    EXPECT_EQ(w->Button8->text(), u8("Перевести карту в рабочую конфигурацию"));
    EXPECT_TRUE(w->Button8->isVisible());
    EXPECT_EQ(w->Button12->text(), QStringLiteral("Button12"));
    EXPECT_FALSE(w->Button12->isVisible()) << "the level-1 procedure is not offered";
    EXPECT_TRUE(w->Memo2->isReadOnly());
    EXPECT_EQ(w->Memo2->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(w->Memo2->toPlainText(), u8("Карты Mifare Plus поставляются в специальной конфигурации"));
    EXPECT_EQ(w->CheckBox13->text(), u8("Разрешить Mifare Standart"));
    EXPECT_FALSE(w->CheckBox13->isChecked());
    for (const char* name : {"Button8", "Button12", "Memo2", "CheckBox13", "TabSheet5"})
        EXPECT_NE(w->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;

    // kev's window has none of it.
    auto kev = openWindow(noReader, Edition::Kev);
    EXPECT_EQ(kev->PageControl1->count(), 4);
    for (const char* name : {"Button8", "Button12", "Memo2", "CheckBox13", "TabSheet5"})
        EXPECT_EQ(kev->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(KevPlusWindowTest, KeyPresetsAreThe16ByteKeysWithTheLastTestKeySelected)
{
    auto w = openWindow(noReader);
    const std::vector<std::string> presets = PlusKeyPresets();
    ASSERT_EQ(presets.size(), 6u);
    ASSERT_EQ(w->ComboBox1->count(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(w->ComboBox1->itemText(i).toStdString(), presets[i]);
    EXPECT_EQ(w->ComboBox1->itemText(0),
              QStringLiteral("FF.FF.FF.FF-FF.FF.FF.FF-FF.FF.FF.FF-FF.FF.FF.FF    // Default Key"));
    EXPECT_TRUE(w->ComboBox1->itemText(5).endsWith(QStringLiteral("    // Test Key")));
    EXPECT_EQ(w->ComboBox1->currentText().toStdString(), presets.back());
    EXPECT_EQ(w->ComboBox1->toolTip(), u8("6 байт, 12 цифр, шестнадцатиричный формат"));
    EXPECT_EQ(w->ReadSettings().systemKey, presets.back());
}

// The test keys are settings: written to the window, they become its key presets and are read
// back, with the key typed left as it was.
TEST_F(KevPlusWindowTest, TestKeysAndProgrammingKeyRoundTripThroughTheSettings)
{
    auto w = openWindow(noReader);
    IssuerSettings s = w->ReadSettings();
    EXPECT_EQ(s.plusKeys, PlusIssuerKeys{});
    s.plusKeys.testKeys[4] = AesKey{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    s.plusKeys.programmingKey = AesKey{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    w->WriteSettings(s);
    EXPECT_EQ(w->ReadSettings(), s);
    ASSERT_EQ(w->ComboBox1->count(), 6);
    EXPECT_EQ(w->ComboBox1->itemText(5).toStdString(),
              "01.02.03.04-05.06.07.08-09.0A.0B.0C-0D.0E.0F.10    // Test Key");
    EXPECT_EQ(w->ComboBox1->currentText().toStdString(), s.systemKey);
}

TEST_F(KevPlusWindowTest, ClassicAllowedBoxRoundTripsThroughTheSettings)
{
    auto w = openWindow(noReader);
    IssuerSettings s = w->ReadSettings();
    EXPECT_FALSE(s.classicAllowed);
    s.classicAllowed = true;
    w->WriteSettings(s);
    EXPECT_TRUE(w->CheckBox13->isChecked());
    w->CheckBox13->setChecked(false);
    EXPECT_FALSE(w->ReadSettings().classicAllowed);
}

// A key short of 16 bytes stops the operation with the Plus issuer's own message.
TEST_F(KevPlusWindowTest, ShortKeySaysTheLengthIsWrong)
{
    auto w = openWindow(noReader);
    w->ComboBox1->setEditText(QStringLiteral("FF.FF.FF.FF.FF.FF"));  // a Classic key's 6 bytes
    w->PageControl1->setCurrentIndex(2);
    EXPECT_EQ(prompts.shown, std::vector<std::string>{"error: Неверная длина ключа!"});
    prompts.shown.clear();
    w->Button15->click();
    EXPECT_EQ(prompts.shown, std::vector<std::string>{"error: Неверная длина ключа!"});
}

// The log keeps its newest lines only.
TEST_F(KevPlusWindowTest, LogDropsItsOldestLinesBeyondTheLimit)
{
    auto w = openWindow(noReader);
    for (int i = 0; i < kLogLineLimit + 10; ++i)
        w->AddLogLine("line " + std::to_string(i));
    EXPECT_EQ(w->Memo2->blockCount(), kLogLineLimit);
    const QStringList lines = w->Memo2->toPlainText().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.front(), QStringLiteral("line 10"));
    EXPECT_EQ(lines.back(), QStringLiteral("line %1").arg(kLogLineLimit + 9));
    QScrollBar* bar = w->Memo2->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum()) << "the newest line is in view";

    // Scrolled back by the user, the log stays where it is; scrolled to the end, it follows again.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    w->AddLogLine("one more");
    EXPECT_EQ(bar->value(), 0);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    w->AddLogLine("and another");
    EXPECT_EQ(bar->value(), bar->maximum());
}

class KevPlusWithReader : public KevPlusWindowTest {
protected:
    void TearDown() override
    {
        link.setStatusSink({});
        link.setTrafficLog({});
        KevPlusWindowTest::TearDown();
    }

    void startReader(const char* card) { ASSERT_NO_FATAL_FAILURE(reader.Start({"--new-card", card})); }

    testing::SimulatedReader reader;
    IssuerLink link;  // says goodbye to the reader before it is stopped
};

// The key bytes as a traffic line would show them: six "%2.2X " groups in a row, or six bytes
// run together.
std::vector<std::string> keyPatterns(const AesKey& key)
{
    std::string groups, plain;
    for (int i = 0; i < 6; ++i) {
        char part[4];
        std::snprintf(part, sizeof part, "%2.2X ", key[i]);
        groups += part;
        plain += std::string(part, 2);
    }
    return {groups.substr(0, groups.size() - 1), plain};
}

// A delivered card at level 0: personalised from the first page, then made a work card with
// the system key selected at start; the log holds the exchanges and no key.
TEST_F(KevPlusWithReader, PersonalisedThenMadeAWorkCard)
{
    ASSERT_NO_FATAL_FAILURE(startReader("plus4k:04112233445566"));
    auto w = openWindow(link);
    link.setTrafficLog({[&w](const std::string& line) { w->AddLogLine(line); }, PlusTrafficSecret});
    link.setFramePause(20);
    link.Start([&](const std::string& text) { w->ShowLinkStatus(text); });
    EXPECT_EQ(w->statusPanels[0]->text(), u8("Reader 1a.2b.3c.4d at COM1"));

    w->Button8->click();
    ASSERT_EQ(prompts.shown, std::vector<std::string>{"information: ОK!"}) << w->Memo2->toPlainText().toStdString();
    const QString log = w->Memo2->toPlainText();
    EXPECT_TRUE(log.startsWith(u8("Карты Mifare Plus поставляются в специальной конфигурации\nTX ")));
    EXPECT_TRUE(log.toUpper().contains(QStringLiteral("\nTX 4A: "))) << "the level-4 exchanges are logged";
    EXPECT_TRUE(log.toUpper().contains(QStringLiteral("\nRX 00: "))) << "with their answers";

    prompts.shown.clear();
    w->PageControl1->setCurrentIndex(1);
    w->CSpinEdit3->setValue(7);
    w->CSpinEdit4->setValue(1000);
    w->Button15->click();
    EXPECT_EQ(prompts.shown, std::vector<std::string>{"information: OK"});
    EXPECT_EQ(w->statusPanels[1]->text(), u8("Рабочая карта 7:1000"));
    EXPECT_EQ(w->CSpinEdit4->value(), 1001) << "the next card gets the next code";
    EXPECT_EQ(w->CSpinEdit7->value(), 7);
    EXPECT_EQ(w->CSpinEdit8->value(), 1000);

    for (int i = w->PageControl1->count() - 1; i >= 0; --i) {
        w->PageControl1->setCurrentIndex(i);
        w->grab().save(artifactPath(QStringLiteral("kevplus_tab%1.png").arg(i)));
    }
    w->grab().save(artifactPath(QStringLiteral("kevplus.png")));
    QScrollBar* bar = w->Memo2->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum()) << "back on its page, the log shows its newest lines";

    const PlusIssuerKeys builtIn;
    const QStringList lines = w->Memo2->toPlainText().toUpper().split(QLatin1Char('\n'));
    ASSERT_GT(lines.size(), 300);
    for (const AesKey& key : {kPlusTransportKey, builtIn.testKeys.back(), builtIn.programmingKey})
        for (const std::string& pattern : keyPatterns(key))
            for (const QString& line : lines)
                EXPECT_FALSE(line.contains(QString::fromStdString(pattern))) << line.toStdString();
    EXPECT_EQ(prompts.shown.size(), 1u) << "no further messages";
}

// Every card kind from its button on a personalised card, each deleted again but the
// programming card, whose sectors are then listed and whose settings are loaded back.
TEST_F(KevPlusWithReader, EveryCardKindFromItsButton)
{
    ASSERT_NO_FATAL_FAILURE(startReader("plus4k:04112233445566"));
    auto w = openWindow(link);
    link.Start([&](const std::string& text) { w->ShowLinkStatus(text); });
    w->Button8->click();
    ASSERT_EQ(prompts.shown, std::vector<std::string>{"information: ОK!"});

    const std::string ok = "information: OK";
    w->CSpinEdit10->setValue(4);
    const struct {
        QPushButton* button;
        const char* status;
    } steps[] = {
        {w->Button5, "Инициализационная карта для Системных считывателей, Ячейка 4"},
        {w->Button3, "Clean card"},
        {w->Button9, "Инициализационная карта для новых считывателей, Ячейка 4"},
        {w->Button3, "Clean card"},
        {w->Button14, "Programming card"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.button->objectName().toStdString());
        prompts.shown.clear();
        step.button->click();
        EXPECT_EQ(prompts.shown, std::vector<std::string>{ok});
        EXPECT_EQ(w->statusPanels[1]->text(), u8(step.status));
    }

    w->PageControl1->setCurrentIndex(3);
    w->Button7->click();
    const QStringList lines = w->Memo1->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 43) << w->Memo1->toPlainText().toStdString();
    EXPECT_EQ(lines[3], QStringLiteral("*  1: Key A Programming / Key B Programming"));
    EXPECT_EQ(lines[4], QStringLiteral("*  2: Transport Key A / Transport Key B"));

    w->CSpinEdit10->setValue(0);
    prompts.shown.clear();
    w->Button1->click();
    EXPECT_EQ(prompts.shown, std::vector<std::string>{ok});
    EXPECT_EQ(w->CSpinEdit10->value(), 4) << "the cell comes back from the card";
    EXPECT_EQ(w->Label9->text().size(), 4) << w->Label9->text().toStdString();
}

// The service procedure behind the hidden button leaves the card at level 1.
TEST_F(KevPlusWithReader, HiddenButtonPersonalisesToLevel1)
{
    ASSERT_NO_FATAL_FAILURE(startReader("plus4k:04112233445566"));
    auto w = openWindow(link);
    link.setTrafficLog({[&w](const std::string& line) { w->AddLogLine(line); }, PlusTrafficSecret});
    link.Start([&](const std::string& text) { w->ShowLinkStatus(text); });

    w->Button12->click();
    ASSERT_EQ(prompts.shown, std::vector<std::string>{"information: ОK!"}) << w->Memo2->toPlainText().toStdString();
    const auto card = reader.Saved("04112233445566");
    const auto* plus = dynamic_cast<const sim::PlusCard*>(card.get());
    ASSERT_NE(plus, nullptr);
    EXPECT_EQ(plus->level(), 1u);
    EXPECT_TRUE(w->Memo2->toPlainText().contains(QStringLiteral("\nMifare Classic sector 0, transport key: 00")));
}

}  // namespace
}  // namespace zelk::issuer::ui

/*
 * Builds the Reader IC setup group from a tab widget, two arrow buttons, the register fields and
 * the EEPROM and reset buttons; the tab widget holds the EEPROM memo and one tab per preset. The
 * slots pass memo, field and preset text to the shared RficModel and turn any outcome other than
 * Ok into a warning box. After a read or a store succeeds, showImage rewrites the memo from
 * model_.image, so the memo follows the model. The group stays hidden and disabled until
 * applySettings opens it.
 */
#include "terminal/ui/rfic_panel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "zelk/widgets/prompter.h"

namespace zelk::terminal::ui {

namespace {

// Cap on the EEPROM memo's length in characters, enforced by the textChanged handler in the
// constructor.
constexpr int kEepromMemoLimit = 400;

std::string text(const QPlainTextEdit* m)
{
    return m->toPlainText().toStdString();
}

}  // namespace

TRficPanel::TRficPanel(CommandExchange& exchange, RficModel& model, QWidget* parent)
    : TPanel(exchange, "TabRFICSetup", parent), model_(model)
{
    auto* v = new QVBoxLayout(this);
    ReaderICSetupGroup = named(new QGroupBox(QStringLiteral("Reader IC setup")), "ReaderICSetupGroup");
    auto* g = new QHBoxLayout(ReaderICSetupGroup);

    // The image and the preset sets.
    PageControlRFIC = named(new QTabWidget, "PageControlRFIC");
    auto* eepTab = named(new QWidget, "TabEEPROM");
    auto* ev = new QVBoxLayout(eepTab);
    RFIC_EEPContent = named(new QPlainTextEdit, "RFIC_EEPContent");
    RFIC_EEPContent->setFont(QFont(QStringLiteral("Monospace")));
    RFIC_EEPContent->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The memo holds 400 characters at most, as many as the image's 8 lines.
    connect(RFIC_EEPContent, &QPlainTextEdit::textChanged, this, [this] {
        // The cursor starts at the end and anchors back to position 400, so everything past the
        // limit is removed: pasting 450 characters keeps the first 400. The removal fires
        // textChanged again, but the size is then 400 and the handler stops.
        if (RFIC_EEPContent->toPlainText().size() > kEepromMemoLimit) {
            QTextCursor c = RFIC_EEPContent->textCursor();
            c.movePosition(QTextCursor::End);
            c.setPosition(kEepromMemoLimit, QTextCursor::KeepAnchor);
            c.removeSelectedText();
        }
    });
    ev->addWidget(RFIC_EEPContent, 1);
    auto* banks = new QHBoxLayout;
    RegBank0 = named(new QRadioButton(QStringLiteral("Reg Bank0")), "RegBank0");
    RegBank1 = named(new QRadioButton(QStringLiteral("Reg Bank1")), "RegBank1");
    RegBank2 = named(new QRadioButton(QStringLiteral("Reg Bank2")), "RegBank2");
    // Bank 0 starts checked; bank() reads these three buttons for both arrow actions.
    RegBank0->setChecked(true);
    for (auto* r : {RegBank0, RegBank1, RegBank2})
        banks->addWidget(r);
    ev->addLayout(banks);
    PageControlRFIC->addTab(eepTab, QStringLiteral("EEPROM"));
    // Preset tab t lands at index t + 1, after the EEPROM tab at 0; RFIC_UpdateEEPRegs undoes that
    // offset.
    for (std::size_t t = 0; t < kPresetTabs; ++t) {
        const PresetTab& preset = kPresets[t];
        const std::string tabName = std::string("Tab") + preset.name;
        auto* tab = named(new QWidget, tabName.c_str());
        auto* tg = new QGridLayout(tab);
        for (std::size_t b = 0; b < 4; ++b) {
            // Object names come from the preset name and a 1-based row: preset P with b = 0 gives
            // RBP_1 and MemoP_1.
            const std::string id = std::string(preset.name) + "_" + std::to_string(b + 1);
            presetButtons[t][b] = named(new QRadioButton(u8(preset.buttons[b])), ("RB" + id).c_str());
            presetMemos[t][b] = named(new QPlainTextEdit(u8(preset.sets[b])), ("Memo" + id).c_str());
            presetMemos[t][b]->setLineWrapMode(QPlainTextEdit::NoWrap);
            tg->addWidget(presetButtons[t][b], static_cast<int>(b), 0);
            tg->addWidget(presetMemos[t][b], static_cast<int>(b), 1);
        }
        PageControlRFIC->addTab(tab, u8(preset.name));
    }
    g->addWidget(PageControlRFIC, 3);

    auto* arrows = new QVBoxLayout;
    UpdateEEPRegs = button("RFIC_UpdateEEPRegs", "->");
    UpdateEEPByRegs = button("RFIC_UpdateEEP_by_Regs", "<-");
    arrows->addStretch(1);
    arrows->addWidget(UpdateEEPRegs);
    arrows->addWidget(UpdateEEPByRegs);
    arrows->addStretch(1);
    g->addLayout(arrows);

    // The 28 registers of a set, in four columns of seven.
    auto* regs = new QGridLayout;
    for (std::size_t i = 0; i < kRegisterFields; ++i) {
        const std::string name = "Edit" + std::to_string(i + 1);
        regFields[i] = field(name.c_str());
        regFields[i]->setMaximumWidth(40);
        // Fields fill each column from top to bottom, and each field takes a label column and a
        // field column: i = 9 gives col 2 and row 2, so its label sits in grid column 2 and its
        // field in column 3.
        const int col = static_cast<int>(i / 7) * 2, row = static_cast<int>(i % 7);
        regs->addWidget(new QLabel(u8(kRegisterCaptions[i])), row, col);
        regs->addWidget(regFields[i], row, col + 1);
    }
    auto* right = new QVBoxLayout;
    right->addLayout(regs);
    auto* buttons = new QHBoxLayout;
    RFIC_ReadEEP = button("RFIC_ReadEEP", "Read EEPROM");
    RFIC_WriteEEP = button("RFIC_WriteEEP", "Write EEPROM");
    RFIC_VerifyEEPROM = button("RFIC_VerifyEEPROM", "Verify EEPROM");
    Button25 = button("Button25", "RFIC Reset");
    for (auto* b : {RFIC_ReadEEP, RFIC_WriteEEP, RFIC_VerifyEEPROM, Button25})
        buttons->addWidget(b);
    right->addLayout(buttons);
    right->addWidget(helpMemo(
        "RFICHint", {"1) Команда записи в EEPROM требует авторизации пользователя.",
                     "2) Считыватели с версией устройства 00.00.11.08 и ниже не поддерживают работу с EEPROM."}));
    g->addLayout(right, 4);

    v->addWidget(ReaderICSetupGroup, 1);
    // Hidden and disabled until the access code opens it.
    ReaderICSetupGroup->setVisible(false);
    ReaderICSetupGroup->setEnabled(false);

    connect(RFIC_ReadEEP, &QPushButton::clicked, this, &TRficPanel::RFIC_ReadEEPClick);
    connect(RFIC_WriteEEP, &QPushButton::clicked, this, &TRficPanel::RFIC_WriteEEPClick);
    connect(RFIC_VerifyEEPROM, &QPushButton::clicked, this, &TRficPanel::RFIC_VerifyEEPROMClick);
    connect(UpdateEEPRegs, &QPushButton::clicked, this, &TRficPanel::RFIC_UpdateEEPRegs);
    connect(UpdateEEPByRegs, &QPushButton::clicked, this, &TRficPanel::RFIC_UpdateEEP_by_Regs);
    connect(Button25, &QPushButton::clicked, this, &TRficPanel::Button25Click);
}

void TRficPanel::applySettings(const LoadedSettings& settings)
{
    // Visibility and the enabled state both follow access.rfic, so settings without access hide
    // the group again.
    ReaderICSetupGroup->setVisible(settings.access.rfic);
    ReaderICSetupGroup->setEnabled(settings.access.rfic);
}

void TRficPanel::showImage()
{
    RFIC_EEPContent->setPlainText(u8(formatEeprom(model_.image)));
}

void TRficPanel::setUpdating(bool updating)
{
    // Only buttons whose state differs are touched. The reset button is not in the list and stays
    // usable during an update.
    for (QPushButton* b : {RFIC_ReadEEP, RFIC_WriteEEP, RFIC_VerifyEEPROM, UpdateEEPRegs, UpdateEEPByRegs})
        if (b->isEnabled() == updating)
            b->setEnabled(!updating);
}

std::array<std::array<std::string, 4>, kPresetTabs> TRficPanel::presetTexts() const
{
    std::array<std::array<std::string, 4>, kPresetTabs> out;
    for (std::size_t t = 0; t < kPresetTabs; ++t)
        for (std::size_t b = 0; b < 4; ++b)
            out[t][b] = text(presetMemos[t][b]);
    return out;
}

std::size_t TRficPanel::bank() const
{
    // Bank 2 takes precedence over bank 1, and bank 0 is the fallback when neither is checked.
    return RegBank2->isChecked() ? 2 : RegBank1->isChecked() ? 1 : 0;
}

RegisterFieldTexts TRficPanel::fieldTexts() const
{
    RegisterFieldTexts out;
    for (std::size_t i = 0; i < kRegisterFields; ++i)
        out[i] = regFields[i]->text().toStdString();
    return out;
}

void TRficPanel::warn(const std::string& t)
{
    showMessage(this, u8(t), BoxIcon::Warning);
}

void TRficPanel::RFIC_ReadEEPClick()
{
    // The memo is cleared first, so a failed read leaves it empty instead of showing the previous
    // image.
    RFIC_EEPContent->clear();
    const RficModel::Outcome r = model_.readEeprom();
    if (r.status != RficModel::Status::Ok) {
        warn(r.message());
        return;
    }
    showImage();
}

void TRficPanel::RFIC_WriteEEPClick()
{
    // The memo is sent as typed; success shows nothing and the memo is not rewritten.
    const RficModel::Outcome r = model_.writeEeprom(text(RFIC_EEPContent));
    if (r.status != RficModel::Status::Ok)
        warn(r.message());
}

void TRficPanel::RFIC_VerifyEEPROMClick()
{
    // The outcome's message is shown whatever its status, since that message is the verification
    // result.
    warn(model_.verifyEeprom(text(RFIC_EEPContent)).message());
}

void TRficPanel::RFIC_UpdateEEPRegs()
{
    std::optional<RegisterSet> set;
    // Tab 0 takes the chosen bank out of the memo's text; any other tab index k takes the checked
    // preset of preset tab k - 1.
    const int tab = PageControlRFIC->currentIndex();
    if (tab == 0) {
        set = model_.bankOfText(text(RFIC_EEPContent), bank());
    } else {
        const auto t = static_cast<std::size_t>(tab - 1);
        const auto chosen = std::find_if(presetButtons[t].begin(), presetButtons[t].end(),
                                         [](const QRadioButton* r) { return r->isChecked(); });
        // When no preset is checked on that tab, nothing happens: there is no warning and the
        // fields stay unchanged.
        if (chosen == presetButtons[t].end())
            return;
        set = parseRegisterSet(text(presetMemos[t][static_cast<std::size_t>(chosen - presetButtons[t].begin())]));
    }
    // A parse that gives no set, from either source, raises a warning and leaves the fields as
    // they were.
    if (!set) {
        warn(kRetypeData);
        return;
    }
    const RegisterFieldTexts texts = registerFieldTexts(*set);
    for (std::size_t i = 0; i < kRegisterFields; ++i)
        regFields[i]->setText(u8(texts[i]));
}

void TRficPanel::RFIC_UpdateEEP_by_Regs()
{
    // storeFields takes the memo text, the field texts and the bank; the memo is redrawn from the
    // model's image only on Ok.
    if (model_.storeFields(text(RFIC_EEPContent), fieldTexts(), bank()) != RficModel::Status::Ok) {
        warn(kRetypeData);
        return;
    }
    showImage();
}

void TRficPanel::Button25Click()
{
    // The reset's result is not checked, and nothing is shown.
    model_.resetChip();
}

}  // namespace zelk::terminal::ui

/*
 * Holds the reader's command table and the lookups built on it: how long each command's request
 * is, how long its answer should be and how that length is judged, the messages for answer and
 * card status codes, and the speed code and baud conversions. findCommand finds a code's row, and
 * unknownCommand supplies a permissive row for codes outside the table. requestLength and
 * judgeAnswer then use a row to size a request and to classify an answer's code and length. A
 * static_assert ties the C interface's ZELK_RC_ constants to the table's AnswerCode values.
 */
#include "zelk/link/protocol.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "zelk232.h"

namespace zelk::link::protocol {

namespace {

// The C interface's answer codes are the table's: both name the same numbers.
constexpr std::pair<int, AnswerCode> kCInterfaceCodes[] = {
    {ZELK_RC_OK, rcOk},
    {ZELK_RC_NACK1, rcNack1},
    {ZELK_RC_NACK2, rcNack2},
    {ZELK_RC_NACK3, rcNack3},
    {ZELK_RC_NACK4, rcNack4},
    {ZELK_RC_NACK5, rcNack5},
    {ZELK_RC_ACK, rcAck},
    {ZELK_RC_LOCK_FAILED, rcLockFailed},
    {ZELK_RC_SEQUENCE, rcSequence},
    {ZELK_RC_CHECK, rcCheck},
    {ZELK_RC_UNPARSABLE, rcUnparsable},
    {ZELK_RC_NO_PORT, rcNoPort},
    {ZELK_RC_PORT_BUSY, rcPortBusy},
    {ZELK_RC_READ, rcRead},
    {ZELK_RC_WRITE, rcWrite},
    {ZELK_RC_OPEN, rcOpen},
    {ZELK_RC_NO_ANSWER, rcNoAnswer},
};
// Evaluated at compile time, so a code renumbered on one side only stops the build.
static_assert(std::ranges::all_of(kCInterfaceCodes, [](const auto& c) { return c.first == c.second; }),
              "zelk232.h and the protocol table disagree on an answer code");

// Short names so each table row reads as columns.
constexpr auto Fixed = RequestSize::Fixed;
constexpr auto Variable = RequestSize::Variable;
constexpr auto ByParameter = RequestSize::ByParameter;
constexpr auto Exact = AnswerSize::Exact;
constexpr auto Any = AnswerSize::Any;
constexpr auto Readout = AnswerSize::Readout;
constexpr auto CardId = AnswerSize::CardId;

// A whole Mifare Classic 4K card: 32 sectors of 4 blocks and 8 of 16, and a tail shorter than a
// block.
constexpr std::uint16_t kLongestCardDump = 256 * 16 + 15;
// The largest ISO/IEC 14443-4 frame, the FSD of 256 bytes announced in RATS.
constexpr std::uint16_t kLongestLevel4Frame = 256;

// Each row holds the command code, a name, how the request length is found, the fixed request
// length, the expected answer length, how the answer length is judged, and for two rows a
// longest-answer bound. Example: cmdAuthenticate sends exactly 8 data bytes and expects a 1-byte
// answer. findCommand returns the first row with a code, so a repeated code would hide later rows.
constexpr CommandSpec kCommands[] = {
    {cmdGetInfo, "get reader information", Fixed, 0, 40, Exact},
    {cmdWriteParam, "write reader parameter", ByParameter, 0, 40, Exact},
    {cmdReadParam, "read reader parameter", Fixed, 1, 255, Any},
    {cmdMinimisePower, "minimise power", Fixed, 0, 0, Readout},
    {cmdLedsBuzzer, "LEDs and buzzer", Fixed, 1, 0, Exact},
    {cmdResetField, "reset the RF field", Fixed, 0, 0, Exact},
    {cmdFieldOff, "switch the RF field off", Fixed, 0, 0, Exact},
    {cmdHitag, "HiTAG transfer", Variable, 0, 0, Any},
    {cmdHalt, "ISO 14443A halt", Fixed, 0, 0, Exact},
    {cmdSelect, "ISO 14443A request and select", Fixed, 1, 7, CardId},
    {cmdReselect, "reselect the last card", Fixed, 0, 1, Exact},
    {cmdLevel4, "ISO 14443-4 block exchange", Variable, 0, 0, Any, kLongestLevel4Frame},
    {cmdLevel4Rates, "ISO 14443-4 bit rates", Variable, 0, 0, Readout},
    {cmdAuthenticate, "Mifare authentication", Fixed, 8, 1, Exact},
    {cmdReadBlock, "Mifare read block", Fixed, 1, 16, Exact},
    {cmdWriteBlock, "Mifare write block", Fixed, 17, 0, Exact},
    {cmdWrite4, "write 4 bytes", Fixed, 5, 0, Exact},
    {cmdIncrement, "value increment", Fixed, 5, 0, Exact},
    {cmdDecrement, "value decrement", Fixed, 5, 0, Exact},
    {cmdTransfer, "value transfer", Fixed, 1, 0, Exact},
    {cmdRestore, "value restore", Fixed, 1, 0, Exact},
    {cmdReturnSector, "return sector", Fixed, 0, 0, Readout},
    {cmdReadCard, "read a whole Mifare card", Variable, 0, 0, Any, kLongestCardDump},
    {cmdStoreKey, "store a key in key memory", Fixed, 7, 0, Exact},
    {cmdIso15693, "ISO 15693 command", Variable, 0, 0, Readout},
    {cmdRficOutputs, "RF chip MFOUT and analog outputs", Fixed, 2, 0, Readout},
    {cmdRficReadRegister, "read an RF chip register", Fixed, 1, 1, Readout},
    {cmdRficWriteRegister, "write an RF chip register", Fixed, 2, 0, Readout},
    {cmdRficReadEeprom, "read an RF chip EEPROM page", Fixed, 1, 16, Readout},
    {cmdRficWriteEeprom, "write an RF chip EEPROM page", Fixed, 17, 0, Readout},
    {cmdRficReset, "reset the RF chip", Fixed, 0, 0, Readout},
    {cmdResetFieldWithProtocol, "reset the RF field with a protocol", Fixed, 1, 0, Exact},
};

// For codes outside the table: the request goes as given and an OK answer of any length is
// accepted.
constexpr CommandSpec kUnknown{0xFF, "command outside the table", Variable, 0, 0, Readout};

struct CodeText {
    std::uint8_t code;
    const char* text;
};

// 0x06 shares NACK5's message and has no named constant.
constexpr CodeText kAnswerTexts[] = {
    {rcOk, "Команда выполнена успешно."},
    {rcNack1, "Получен сигнал NACK1 (ошибка контрольной суммы)."},
    {rcNack2, "Получен сигнал NACK2 (неверная команда)."},
    {rcNack3, "Получен сигнал NACK3 (неверные параметры команды)."},
    {rcNack4, "Получен сигнал NACK4 (резурсы исчерпаны)."},
    {rcNack5, "Получен сигнал NACK5 (аппаратный сбой)."},
    {0x06, "Получен сигнал NACK5 (аппаратный сбой)."},
    {rcAck, "Получен сигнал ACK (подтверждение)."},
    {rcCheck, "Ошибка контрольной суммы в ответе."},
    {rcUnparsable, "Ответ невозможно разобрать."},
    {rcNoPort, "Порт не установлен."},
    {rcPortBusy, "Порт захвачен другим процессом."},
    {rcRead, "Ошибка чтения из порта."},
    {rcWrite, "Ошибка записи в порт."},
    {rcOpen, "Невозможно открыть порт."},
    {rcNoAnswer, "Считыватель не обнаружен."},
};

constexpr CodeText kCardStatusTexts[] = {
    {csNoCard, "нет карты в поле"},
    {csAuthRefused, "карта отвергла ключ"},
    {csAccessDenied, "условия доступа сектора запрещают операцию"},
    {csValueFormat, "блок не является блоком значения"},
    {csNoSuchBlock, "нет такого блока на карте"},
    {csNotAuthenticated, "сектор не авторизован"},
    {csNotSupported, "карта не поддерживает команду"},
    {csBadAccessBits, "неверные биты доступа в трейлере"},
    {csNoValueLoaded, "перенос без загруженного значения"},
};

// Only these lengths pass for a CardId answer; judgeAnswer turns any other nonzero OK length into
// rcWrongLength.
constexpr bool isCardIdLength(std::size_t n)
{
    return n == 2 || n == 3 || n == 7 || n == 10 || n == 13;
}

}  // namespace

std::span<const CommandSpec> commands()
{
    return kCommands;
}

// Linear search; nullptr for a code not in the table, where callers can fall back on
// unknownCommand.
const CommandSpec* findCommand(std::uint8_t code)
{
    const auto it =
        std::find_if(std::begin(kCommands), std::end(kCommands), [&](const auto& c) { return c.code == code; });
    return it == std::end(kCommands) ? nullptr : it;
}

const CommandSpec& unknownCommand()
{
    return kUnknown;
}

std::size_t paramValueLength(std::uint8_t param)
{
    // Value length in bytes for each known parameter identifier, 0 for any other.
    switch (param) {
    case paramSpeed:
    case paramCommonFlags:
    case paramSpecialFlags: return 1;
    case paramAuthorise: return 8;
    case paramGuarantee: return 6;
    case paramSfgTime:
    case paramSfgTimeResetRf:
    case paramFwTime: return 4;
    default: return 0;
    }
}

std::size_t requestLength(const CommandSpec& spec, const std::uint8_t* data, std::size_t given)
{
    switch (spec.requestSize) {
    case Fixed: return spec.request;
    case Variable: return given;
    case ByParameter:
        // The identifiers hosts write with a known length; any other goes as given.
        if (given > 0 && data) {
            switch (data[0]) {
            case paramSpeed:
            case paramCommonFlags:
            case paramSpecialFlags:
            case paramAuthorise:
            // paramAuthorise gives 1 + 8 = 9 bytes whatever length was given; paramSfgTime,
            // paramSfgTimeResetRf and paramFwTime have a value length but are not listed here, so
            // their requests go as given, as does a request with no data.
            case paramGuarantee: return 1 + paramValueLength(data[0]);
            default: break;
            }
        }
        return given;
    }
    // Reached only for a requestSize outside the three enumerators.
    return given;
}

std::optional<std::uint32_t> baudOfSpeedCode(std::uint8_t code)
{
    // Valid codes run from kFirstSpeedCode over the length of kSpeedRates; code kFirstSpeedCode +
    // 2 gives kSpeedRates[2].
    if (code < kFirstSpeedCode || code >= kFirstSpeedCode + std::size(kSpeedRates))
        return std::nullopt;
    return kSpeedRates[code - kFirstSpeedCode];
}

std::optional<std::uint8_t> speedCodeOfBaud(std::uint32_t baud)
{
    // Inverse of baudOfSpeedCode by linear search; a baud rate not in the table gives nullopt.
    for (std::size_t i = 0; i < std::size(kSpeedRates); ++i)
        if (kSpeedRates[i] == baud)
            return static_cast<std::uint8_t>(kFirstSpeedCode + i);
    return std::nullopt;
}

std::string answerText(std::uint8_t code)
{
    // Table lookup with the same hex fallback for unlisted codes.
    for (const auto& t : kAnswerTexts)
        if (t.code == code)
            return t.text;
    char buf[64];
    std::snprintf(buf, sizeof buf, "Неизвестный код ответа %02X.", code);
    return buf;
}

const char* cardStatusText(std::uint8_t code)
{
    for (const auto& t : kCardStatusTexts)
        if (t.code == code)
            return t.text;
    // nullptr, not a text, for a code without a card status message.
    return nullptr;
}

Verdict judgeAnswer(const CommandSpec& spec, std::uint8_t code, std::size_t length)
{
    std::size_t expected = spec.expected;
    // For Any, an OK answer of whatever length counts as expected.
    if (spec.answerSize == Any && code == rcOk)
        expected = length;
    // Example: cmdReadBlock expects 16; a 24-byte answer is judged as 16.
    if (length == expected + 8)
        length -= 8;  // a reader that appends 8 bytes of its own: they do not count
    bool wrong = false;
    // Readout accepts any nonzero OK length; CardId accepts only isCardIdLength's lengths, so
    // cmdSelect with 10 bytes passes and with 4 becomes rcWrongLength.
    if (code == rcOk && length > 0) {
        if (spec.answerSize == Readout)
            expected = length;
        else if (spec.answerSize == CardId) {
            wrong = !isCardIdLength(length);
            expected = length;
        }
    }
    if (code == rcOk && (wrong || length != expected))
        code = rcWrongLength;
    else if (code == rcAck)
        code = expected != 0 ? rcUnexpectedAck : rcOk;
    // Returns the possibly remapped code with the length after any 8-byte trim.
    return {code, length};
}

}  // namespace zelk::link::protocol

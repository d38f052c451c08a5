#pragma once
// The reader's command set as the tools use it: command codes with their request and answer
// lengths, the reader parameters, the speed codes, and every answer code with its text.
// Hosts (terminal, zelkcmd) and the simulated reader take lengths and codes from here.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zelk::link::protocol {

enum Command : std::uint8_t {
    cmdGetInfo = 0x00,
    cmdWriteParam = 0x01,
    cmdReadParam = 0x02,
    cmdMinimisePower = 0x03,
    cmdLedsBuzzer = 0x21,
    cmdResetField = 0x22,
    cmdFieldOff = 0x23,
    cmdHitag = 0x30,
    cmdHalt = 0x43,
    cmdSelect = 0x45,
    cmdReselect = 0x46,
    cmdLevel4 = 0x4A,
    cmdLevel4Rates = 0x4F,
    cmdAuthenticate = 0x50,
    cmdReadBlock = 0x51,
    cmdWriteBlock = 0x52,
    cmdWrite4 = 0x53,
    cmdIncrement = 0x54,
    cmdDecrement = 0x55,
    cmdTransfer = 0x56,
    cmdRestore = 0x57,
    cmdReturnSector = 0x5A,
    cmdReadCard = 0x5B,
    cmdStoreKey = 0x5F,
    cmdIso15693 = 0x60,
    cmdRficOutputs = 0x71,
    cmdRficReadRegister = 0x72,
    cmdRficWriteRegister = 0x73,
    cmdRficReadEeprom = 0x75,
    cmdRficWriteEeprom = 0x76,
    cmdRficReset = 0x77,
    // Not on the wire: "reset field" with its one protocol byte, sent as cmdResetField.
    cmdResetFieldWithProtocol = 0x82,
};

// How many request bytes a command carries.
enum class RequestSize : std::uint8_t {
    Fixed,        // CommandSpec::request bytes
    Variable,     // as many as the caller gives
    ByParameter,  // 1 + the value length of the parameter named by the first byte
};

// How the answer's length is judged once the reader answered with data.
enum class AnswerSize : std::uint8_t {
    Exact,    // exactly `expected` bytes
    Any,      // whatever came is taken as the expected length
    Readout,  // byte 0 and 1 are read out, the rest is the data; empty only when `expected` is 0
    CardId,   // a select answer: 2, 3, 7, 10 or 13 bytes
};

struct CommandSpec {
    std::uint8_t code;
    const char* name;
    RequestSize requestSize;
    std::uint8_t request;    // bytes, for RequestSize::Fixed
    std::uint16_t expected;  // the preset answer length; an ACK is a failure when it is not 0
    AnswerSize answerSize;
    // Data bytes of the longest answer the command can bring, when that can be long enough to
    // outlast a short total time-out on a slow line; else 0.
    std::uint16_t longest = 0;
};

// Every command of the table, in code order.
std::span<const CommandSpec> commands();
// The row of `code`, or nullptr for a code outside the table.
const CommandSpec* findCommand(std::uint8_t code);
// The row a code outside the table gets: a variable request, preset 0, answer read out.
const CommandSpec& unknownCommand();

// Request bytes the command sends, given the caller's data (ByParameter reads data[0]).
std::size_t requestLength(const CommandSpec& spec, const std::uint8_t* data, std::size_t given);

// Reader parameters, read with cmdReadParam and written with cmdWriteParam.
enum Param : std::uint8_t {
    paramSpeed = 0x02,
    paramCommonFlags = 0x06,
    paramTimer = 0x24,  // read only: the reader's millisecond timer
    paramFwt = 0x25,    // read only: frame waiting time in force
    paramFwtTx = 0x26,  // read only: FWT plus the last transmission
    paramSfgTime = 0x27,
    paramSfgTimeResetRf = 0x28,
    paramFwTime = 0x29,
    paramAuthorise = 0x80,
    paramGuarantee = 0x81,
    paramSpecialFlags = 0x82,
};
// Value bytes a parameter write carries; 0 for a parameter that cannot be written.
std::size_t paramValueLength(std::uint8_t param);

// Line speeds of the speed parameter: codes 3..10 are 9600 .. 921600 bit/s.
inline constexpr std::uint8_t kFirstSpeedCode = 3;
inline constexpr std::uint32_t kSpeedRates[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
std::optional<std::uint32_t> baudOfSpeedCode(std::uint8_t code);
std::optional<std::uint8_t> speedCodeOfBaud(std::uint32_t baud);

// Answer codes. 1..6 and 0x55 are the reader's verdicts on a request, 0x0A..0x12 the card
// statuses it reports, 0xF0 and 0xF7..0xFF the link's own failures, 0xF1 and 0xF2 a host's
// verdict on the answer's length.
enum AnswerCode : std::uint8_t {
    rcOk = 0x00,
    rcNack1 = 0x01,
    rcNack2 = 0x02,
    rcNack3 = 0x03,
    rcNack4 = 0x04,
    rcNack5 = 0x05,
    rcAck = 0x55,
    rcLockFailed = 0xF0,
    rcWrongLength = 0xF1,
    rcUnexpectedAck = 0xF2,
    rcSequence = 0xF7,
    rcCheck = 0xF8,
    rcUnparsable = 0xF9,
    rcNoPort = 0xFA,
    rcPortBusy = 0xFB,
    rcRead = 0xFC,
    rcWrite = 0xFD,
    rcOpen = 0xFE,
    rcNoAnswer = 0xFF,
};

// Card statuses in a status answer: "the card said no", kept apart from 1..5 ("the reader did
// not understand the request") and within 6..127, where hosts take a code as a card failure.
enum CardStatus : std::uint8_t {
    csNoCard = 0x0A,            // field empty or off, or no selected card answers
    csAuthRefused = 0x0B,       // wrong key, or no key of the key-memory mask matched
    csAccessDenied = 0x0C,      // the sector's access conditions forbid the operation
    csValueFormat = 0x0D,       // the source block of a value operation is no value block
    csNoSuchBlock = 0x0E,       // block or page beyond the card's memory
    csNotAuthenticated = 0x0F,  // the block's sector is not authenticated
    csNotSupported = 0x10,      // the card type does not do this command
    csBadAccessBits = 0x11,     // trailer write refused: its access bytes contradict themselves
    csNoValueLoaded = 0x12,     // transfer without a value from increment, decrement or restore
};

// The text every tool shows for an answer code; "Неизвестный код ответа XX." for a code
// that has none.
std::string answerText(std::uint8_t code);
// What a card status means, in words; nullptr for a code that is no card status.
const char* cardStatusText(std::uint8_t code);

// A host's verdict on a completed exchange: the link's code and the answer's length against
// the command's row. An answer exactly 8 bytes longer than expected loses those 8 bytes; a
// wrong length becomes rcWrongLength, an ACK where data were expected rcUnexpectedAck.
struct Verdict {
    std::uint8_t code;
    std::size_t length;  // answer bytes that count
};
Verdict judgeAnswer(const CommandSpec& spec, std::uint8_t code, std::size_t length);

}  // namespace zelk::link::protocol

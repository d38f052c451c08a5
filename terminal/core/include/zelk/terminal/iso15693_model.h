#pragma once
// One ISO/IEC 15693 request of the engineer's choosing: the reader's transmission options, the
// request flags, the command with its AFI or UID, and the rest typed in hexadecimal. The reader
// adds the air framing and the CRC (command 0x60); the exchange reads the answer out.
#include <cstdint>
#include <string>

#include "zelk/terminal/command_exchange.h"
#include "zelk/terminal/request.h"

namespace zelk::terminal {

struct Iso15693Controls {
    // Transmission options.
    int timeoutIndex = 9;  // into kIso15693Timeouts: 42 ms
    bool variableModulation = false;
    bool autoPostEof = false;
    bool oneOutOf4 = true;
    bool onlyEof = false;
    // Request flags.
    bool twoSubcarriers = false;
    bool highSpeed = true;
    bool inventory = true;
    bool protocolExtension = false;
    bool afiFlag = false;      // with the inventory flag
    bool oneSlot = true;       // with the inventory flag
    bool selectFlag = false;   // without it
    bool addressFlag = false;  // without it
    bool optionFlag = false;
    bool rfu = false;
    // Typed fields.
    std::string afi = "00";
    std::string uid;
    std::string command = "01";
    std::string txData = "00";
};

inline constexpr const char* kIso15693Timeouts[] = {"2 ms",  "4 ms",   "6 ms",   "8 ms",  "12 ms", "16 ms",
                                                    "20 ms", "26 ms",  "32 ms",  "42 ms", "52 ms", "64 ms",
                                                    "80 ms", "100 ms", "128 ms", "160 ms"};

struct Iso15693Build {
    enum Status { Ok, BadAfi, BadUid, BadCommand } status = Ok;
    Request request;
};
// The request the controls describe. Custom commands (A0..DF) take the UID after their
// manufacturer code, the first byte of the typed data.
Iso15693Build buildIso15693Request(const Iso15693Controls& c);
// The warning of a refused build.
const char* iso15693Warning(Iso15693Build::Status s);

class Iso15693Model {
public:
    explicit Iso15693Model(CommandExchange& exchange) : exchange_(exchange) {}
    // Builds and sends; the exchange's display carries the answer.
    Iso15693Build::Status send(const Iso15693Controls& c, std::uint8_t* code = nullptr);

private:
    CommandExchange& exchange_;
};

}  // namespace zelk::terminal

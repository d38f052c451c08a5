#pragma once
// What the issuer's end-to-end tests share: readersim on a virtual COM1 in a folder of the
// test's own (ports and locks), its control channel and the cards it holds; a command-line
// program run with its two outputs apart.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zelk/readersim/card.h"
#include "zelk/testsupport/process.h"
#include "zelk/testsupport/temp_env.h"

namespace zelk::issuer::testing {

class SimulatedReader {
public:
    // readersim on COM1 with `args` besides its port, control channel and serial number
    // 1A2B3C4D; a fatal failure when it does not get ready.
    void Start(const std::vector<std::string>& args);
    // One control line and its reply, or "no reply: ..." (a failure of the test's own making).
    std::string Ctl(const std::string& line);
    // `card` alone in the field (none when null).
    void Put(const sim::Card* card);
    // The card with this UID as the simulator holds it now.
    std::unique_ptr<sim::Card> Saved(const std::string& uidHex);

    testsupport::TempDir dir;
    const std::string control = dir.file("ctl");

private:
    testsupport::ScopedEnv ports_{"ZELK_PORT_DIR", dir.path().c_str()};
    testsupport::ScopedEnv locks_{"ZELK_LOCK_DIR", dir.path().c_str()};
    testsupport::Process process_;
};

struct ProgramRun {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// The program of the build tree with `input` on its standard input, waited for up to
// `timeoutMs`; `dir` holds the files that carry the input and the error output.
ProgramRun RunProgram(const testsupport::TempDir& dir, const std::string& program, const std::vector<std::string>& args,
                      const std::string& input = "", unsigned timeoutMs = 60000);
// The lines of a program's output.
std::vector<std::string> Lines(const std::string& text);

}  // namespace zelk::issuer::testing

#pragma once
#include <cstdint>
#include <string>

namespace zelk::platform {

// A pseudo-terminal published as COM<n> in ZELK_PORT_DIR, for simulators and tests. The
// master side is ours; programs open the published name as if it were a serial device.
class VirtualPort {
public:
    VirtualPort() = default;
    ~VirtualPort();
    VirtualPort(const VirtualPort&) = delete;
    VirtualPort& operator=(const VirtualPort&) = delete;

    // Creates the pseudo-terminal and, when comPort > 0, the link COM<comPort> in
    // portDirectory() (which must be set). Keeps a handle on the terminal side open so that
    // hosts may close and reopen the port without the master seeing a hang-up.
    bool create(int comPort);
    void close();  // also removes the published link

    int masterFd() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }
    const std::string& linkPath() const { return linkPath_; }
    // The speed the host set on its side of the line (0 when unknown).
    std::uint32_t hostBaud() const;

private:
    int master_ = -1;
    int slaveKeep_ = -1;
    std::string slavePath_;
    std::string linkPath_;
};

// Readies `path` for a simulator's Unix socket (a control socket, a simulated device): a socket
// file nobody answers on, left by a killed program, is removed. False, with errno EADDRINUSE,
// when a live program answers there, so that a second simulator cannot take over (and later
// delete) a live one's socket; with EEXIST when something other than a socket is there.
bool claimSocketPath(const std::string& path);

// The termios speed constant for bit/s; 0 when it is not a standard speed.
unsigned speedFromBaud(std::uint32_t baud);

}  // namespace zelk::platform

#pragma once
// -p N. The issuer's link finds its reader by walking the COM ports and cannot be handed one;
// a port folder of our own that holds only COM N, put into ZELK_PORT_DIR for this process,
// leaves the walk no other port to open (the others fail at once, before anything is sent).
#include <string>

namespace zelk::issuer::cli {

class SinglePortFolder {
public:
    SinglePortFolder() = default;
    // Removes the folder; the port must be closed by then.
    ~SinglePortFolder();
    SinglePortFolder(const SinglePortFolder&) = delete;
    SinglePortFolder& operator=(const SinglePortFolder&) = delete;

    // Makes COM `port`, as the port names resolve it now, the only port of this process;
    // false with the reason when it names no device or the folder cannot be made.
    bool Publish(int port, std::string& error);

private:
    std::string folder_;
    std::string entry_;
};

}  // namespace zelk::issuer::cli

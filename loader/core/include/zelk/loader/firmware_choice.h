#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelk/loader/firmware_file.h"
#include "zelk/loader/loader_view.h"

namespace zelk::loader {

// A device identification "name hardware version" split at its first two blanks.
struct Identification {
    std::string name;
    std::string hardware;
    std::string version;
};
Identification splitIdentification(std::string_view id);

// Blocks that fit the device, in file order.
std::vector<int> firmwareCandidates(const FirmwareFile& file, const Identification& id);

// True when the device's version is later than the file's: the first differing character,
// compared as signed bytes over the shorter length, is greater on the device.
bool deviceVersionLater(std::string_view device, std::string_view file);

struct FirmwareChoice {
    int block = 0;
    std::uint8_t segment = 0;
};

struct ChoiceInput {
    std::string identification;
    bool carriesIdentification = false;
    int segments = 0;
    bool autoMode = false;
};

// Picks the block for the device, asking the view where the file leaves a choice;
// nothing when the session must end.
std::optional<FirmwareChoice> chooseFirmware(const FirmwareFile& file, const ChoiceInput& in, LoaderView& view);

}  // namespace zelk::loader

// A firmware file as the loader reads it: its blocks with their tags, the listing, the setting
// tags applied, and each block's HEX records turned into an image and its sector plan.
#include "zelk/loader/firmware_file.h"

#include <string>
#include <string_view>

#include "zelk/loader/hex_image.h"
#include "zelk/loader/loader_settings.h"

using namespace zelk::loader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FirmwareFile file;
    if (file.parse(std::string_view(reinterpret_cast<const char*>(data), size)) != FirmwareFile::Result::Ok)
        return 0;
    file.listing();
    LoaderSettings settings;
    bool autoMode = false;
    file.applySettingTags(settings, autoMode);
    // One image for every run (parse clears it), and a few blocks' records per run: each is a
    // megabyte to clear and scan.
    static CHexImage image;
    int imaged = 0;
    for (const FirmwareBlock& block : file.blocks()) {
        if (!block.hasRecords || ++imaged > 3)
            continue;
        std::string message;
        if (image.parse(block.records, nullptr, message) && image.hasData())
            sectorPlan(image, 4096);
    }
    return 0;
}

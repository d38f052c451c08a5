// A simulated card's image file as readersim reads it (--card, put): a card that parses is
// written out and read back to the same image.
#include "zelk/readersim/card_image.h"

#include <string>
#include <string_view>

using namespace zelk::sim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string error;
    const auto card = parseCardImage(std::string_view(reinterpret_cast<const char*>(data), size), &error);
    if (!card)
        return 0;
    const std::string image = formatCardImage(*card);
    const auto again = parseCardImage(image, &error);
    if (!again || formatCardImage(*again) != image)
        __builtin_trap();
    return 0;
}

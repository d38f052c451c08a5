/*
 * Sorts device names in natural order. It also picks the simulated HID system when the simulator
 * folder variable is set, and the hidraw one otherwise.
 */
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "zelk/platform/hid.h"

namespace zelk::platform {

void sortNatural(std::vector<std::string>& names)
{
    auto less = [](const std::string& a, const std::string& b) {
        std::size_t i = 0, j = 0;
        while (i < a.size() && j < b.size()) {
            // Compares runs of digits as numbers, e.g. "dev2" before "dev10". "a01" and "a1"
            // compare equal at that run, and the comparison moves on.
            if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
                std::size_t ei = i, ej = j;
                while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei])))
                    ++ei;
                while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej])))
                    ++ej;
                // Leading zeros aside, the longer run of digits is the larger number.
                std::string_view x(a.data() + i, ei - i), y(b.data() + j, ej - j);
                while (x.size() > 1 && x.front() == '0')
                    x.remove_prefix(1);
                while (y.size() > 1 && y.front() == '0')
                    y.remove_prefix(1);
                if (x.size() != y.size())
                    return x.size() < y.size();
                if (x != y)
                    return x < y;
                i = ei;
                j = ej;
                continue;
            }
            if (a[i] != b[j])
                return a[i] < b[j];
            ++i;
            ++j;
        }
        // When one name runs out first with everything so far equal, the one with less left sorts
        // first.
        return a.size() - i < b.size() - j;
    };
    std::sort(names.begin(), names.end(), less);
}

std::unique_ptr<HidSystem> makeHidSystem()
{
    // An empty value counts as unset.
    if (const char* folder = std::getenv(kHidSimEnv); folder && *folder)
        return makeSimulatedHidSystem(folder);
    return makeHidrawSystem();
}

}  // namespace zelk::platform

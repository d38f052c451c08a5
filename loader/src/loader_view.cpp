/*
 * Reports link traffic to the view: each sent or received frame flashes its lamp and, when the
 * monitor is wanted, adds a timestamped hex line.
 */
#include "zelk/loader/loader_view.h"

#include <cstdio>
#include <ctime>

#include "zelk/common/hex.h"

namespace zelk::loader {

// The head shows minute, second and millisecond of local wall-clock time, with "In " padded to the
// width of "Out" so the hex columns line up.
std::string formatTrafficLine(Direction dir, const std::uint8_t* data, std::size_t len)
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    char head[96];
    std::snprintf(head, sizeof head, "%s ->: %.2d мин. :%.2d с. :%.3d мс==>>  ", dir == Direction::Out ? "Out" : "In ",
                  local.tm_min, local.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
    return head + common::toHexSpaced({data, len}) + " \r\n";
}

// The lamp flashes even with the monitor off; the line is only built when it is wanted.
void reportTraffic(LoaderView& view, Direction dir, const std::uint8_t* data, std::size_t len)
{
    view.flashLamp(dir == Direction::Out ? Lamp::Send : Lamp::Receive);
    if (view.monitorWanted())
        view.monitorLine(formatTrafficLine(dir, data, len));
}

}  // namespace zelk::loader

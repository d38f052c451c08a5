/*
 * Reports each block of line traffic to the view. The send or receive lamp blinks every time, and
 * a time-stamped hex line is added only while the monitor is wanted.
 */
#include "zelk/loader/loader_view.h"

#include <cstdio>
#include <ctime>

#include "zelk/common/hex.h"
#include "zelk/platform/clock.h"

namespace zelk::loader {

std::string formatTrafficLine(Direction dir, const std::uint8_t* data, std::size_t len)
{
    const platform::LocalTime now = platform::localTimeNow();
    char head[96];
    // The stamp holds local minutes, seconds and milliseconds but no hour. The direction is padded
    // to three characters so columns line up.
    std::snprintf(head, sizeof head, "%s ->: %.2d мин. :%.2d с. :%.3d мс==>>  ", dir == Direction::Out ? "Out" : "In ",
                  now.tm.tm_min, now.tm.tm_sec, now.ms);
    return head + common::toHexSpaced({data, len}) + " \r\n";
}

void reportTraffic(LoaderView& view, Direction dir, const std::uint8_t* data, std::size_t len)
{
    view.flashLamp(dir == Direction::Out ? Lamp::Send : Lamp::Receive);
    if (view.monitorWanted())
        view.monitorLine(formatTrafficLine(dir, data, len));
}

}  // namespace zelk::loader

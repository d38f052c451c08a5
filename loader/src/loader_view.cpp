#include "zelk/loader/loader_view.h"

#include <cstdio>
#include <ctime>

namespace zelk::loader {

std::string formatTrafficLine(Direction dir, const std::uint8_t* data, std::size_t len) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    char head[96];
    std::snprintf(head, sizeof head, "%s ->: %.2d мин. :%.2d с. :%.3d мс==>>  ", dir == Direction::Out ? "Out" : "In ",
                  local.tm_min, local.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string line(head);
    line.reserve(line.size() + len * 3 + 3);
    for (std::size_t i = 0; i < len; ++i) {
        line += kDigits[data[i] >> 4];
        line += kDigits[data[i] & 0xF];
        line += ' ';
    }
    line += " \r\n";
    return line;
}

void reportTraffic(LoaderView& view, Direction dir, const std::uint8_t* data, std::size_t len) {
    view.flashLamp(dir == Direction::Out ? Lamp::Send : Lamp::Receive);
    if (view.monitorWanted()) view.monitorLine(formatTrafficLine(dir, data, len));
}

}  // namespace zelk::loader

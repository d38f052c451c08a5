#include "zelk/terminal/timings_model.h"

#include "zelk/common/bytes.h"
#include "zelk/terminal/requests.h"

namespace zelk::terminal {

std::string TimingsModel::readTiming(std::uint8_t parameter)
{
    if (exchange_.run(requests::readParameter(parameter)) != 0 || exchange_.RxLen < 4)
        return "0";
    return std::to_string(static_cast<std::int32_t>(le32(exchange_.RxData.data())));
}

}  // namespace zelk::terminal

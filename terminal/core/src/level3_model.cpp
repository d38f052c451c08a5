/*
 * Forwards the card selection commands to the exchange and returns the reader's code; fullSelect
 * sends a REQA select that finds idle cards only, wakeUp a WUPA select that also finds halted
 * ones.
 */
#include "zelk/terminal/level3_model.h"

#include "zelk/terminal/requests.h"

namespace zelk::terminal {

std::uint8_t Level3Model::fullSelect()
{
    return exchange_.run(requests::select());
}

std::uint8_t Level3Model::wakeUp()
{
    return exchange_.run(requests::wakeUp());
}

std::uint8_t Level3Model::halt()
{
    return exchange_.run(requests::halt());
}

std::uint8_t Level3Model::reselect()
{
    return exchange_.run(requests::reselect());
}

}  // namespace zelk::terminal

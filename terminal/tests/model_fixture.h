#pragma once
// A model's exchange over a fake reader whose next answer the test sets.
#include <gtest/gtest.h>

#include "fake_link.h"
#include "zelk/terminal/command_exchange.h"

namespace zelk::terminal {

class ModelTest : public ::testing::Test {
protected:
    // The answer of the next command.
    void answer(std::uint8_t code, Bytes data = {})
    {
        link.code = code;
        link.answerData = std::move(data);
    }
    bool nothingSent() const { return link.calls.empty(); }

    fakes::FakeLink link;
    CommandExchange ex{link};
};

}  // namespace zelk::terminal

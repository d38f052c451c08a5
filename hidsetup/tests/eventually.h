#pragma once
// Waits for what another thread or process does, within a generous bound, running `step`
// (a window's event loop, or nothing) between looks.
#include <chrono>
#include <thread>

namespace zelk::hidsetup::test {

template <class Pred, class Step>
bool Eventually(Pred done, Step step)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

template <class Pred>
bool Eventually(Pred done)
{
    return Eventually(done, [] {});
}

}  // namespace zelk::hidsetup::test

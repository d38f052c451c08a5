/*
 * A manual-reset event that, once raised, stays set for every waiter until cleared;
 * raiseOnTermination points a process-wide pointer at one and installs a console handler that
 * raises it on Ctrl+C, Ctrl+Break, console close and shutdown.
 */
#include "zelk/platform/stop_signal.h"

#include <atomic>
#include <windows.h>

namespace zelk::platform {

namespace {

// Atomic because console handlers run on a thread the system starts.
std::atomic<StopSignal*> gTermination{nullptr};

BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        if (StopSignal* stop = gTermination.load()) {
            stop->raise();
            return TRUE;
        }
        // With no signal registered, FALSE passes the event on to the next handler.
        return FALSE;
    default: return FALSE;
    }
}

}  // namespace

void raiseOnTermination(StopSignal& stop)
{
    // Windows sockets never raise a signal for a vanished peer: the console events are all.
    gTermination = &stop;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

StopSignal::StopSignal() : handle_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

StopSignal::~StopSignal()
{
    if (handle_)
        CloseHandle(handle_);
}

void StopSignal::raise()
{
    SetEvent(handle_);
}

void StopSignal::clear()
{
    ResetEvent(handle_);
}

bool StopSignal::raised() const
{
    return wait(0);
}

bool StopSignal::wait(unsigned timeoutMs) const
{
    return WaitForSingleObject(handle_, timeoutMs) == WAIT_OBJECT_0;
}

}  // namespace zelk::platform

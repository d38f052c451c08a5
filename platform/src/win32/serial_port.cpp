/*
 * Implements SerialPort on Windows with one exclusive, non-overlapped COM handle for each
 * Win32SerialPort, made through makeSerialPort. openPath sets raw 8N1 at the given speed with DTR
 * and RTS raised. read then reprograms the port time-outs through setReadWait, so each ReadFile
 * returns what has arrived or waits at most one short slice. It loops over slices until a byte
 * arrives, the deadline passes or the StopSignal is raised. Every failure stores a Windows error
 * code in err_ for lastError.
 */
#include "zelk/platform/serial_port.h"

#include <algorithm>
#include <windows.h>

#include "zelk/platform/clock.h"
#include "zelk/platform/port_names.h"
#include "zelk/platform/stop_signal.h"

namespace zelk::platform {

namespace {

// How long one blocking ReadFile may wait before the stop signal is looked at again.
constexpr unsigned kReadSliceMs = 10;

// Share mode 0 makes the open fail while any other handle has the port, which scanFreeComPorts
// relies on.
HANDLE openDevice(const std::string& path)
{
    // Exclusive (no sharing), not overlapped.
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

class Win32SerialPort final : public SerialPort {
public:
    ~Win32SerialPort() override { close(); }

    bool open(int comPort, std::uint32_t baud) override
    {
        // comDevicePath yields an empty string for a number outside the known COM range.
        const std::string path = comDevicePath(comPort);
        if (path.empty()) {
            err_ = ERROR_FILE_NOT_FOUND;
            return false;
        }
        return openPath(path, baud);
    }

    bool openPath(const std::string& devicePath, std::uint32_t baud) override
    {
        // A port already open is closed first, so reopening releases the old handle.
        close();
        HANDLE h = openDevice(devicePath);
        if (h == INVALID_HANDLE_VALUE)
            return fail();
        handle_ = h;
        SetupComm(handle_, 1024, 1024);
        // Raw 8N1 without flow control: the readers have no handshake lines wired.
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(handle_, &dcb))
            return failAndClose();
        dcb.fBinary = TRUE;
        dcb.fParity = FALSE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fErrorChar = FALSE;
        dcb.fNull = FALSE;
        dcb.fAbortOnError = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.BaudRate = baud;
        // A zero speed fails the open and closes the handle.
        if (baud == 0 || !SetCommState(handle_, &dcb))
            return failAndClose();
        // ~0u is never a real wait, so the following setReadWait(0) always writes the time-outs
        // instead of taking its shortcut.
        readWaitMs_ = ~0u;
        if (!setReadWait(0))
            return failAndClose();
        return true;
    }

    void close() override
    {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
            handle_ = INVALID_HANDLE_VALUE;
        }
    }

    bool isOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }

    // Only BaudRate changes; the framing and flow settings from openPath stay as read back from
    // the port.
    bool setBaud(std::uint32_t baud) override
    {
        if (!isOpen())
            return failWith(ERROR_INVALID_HANDLE);
        if (baud == 0)
            return failWith(ERROR_INVALID_PARAMETER);
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(handle_, &dcb))
            return fail();
        dcb.BaudRate = baud;
        // fail() returns false, so the expression is true only when SetCommState succeeds, and
        // err_ is set otherwise.
        return SetCommState(handle_, &dcb) || fail();
    }

    bool setDtr(bool on) override { return escape(on ? SETDTR : CLRDTR); }
    bool setRts(bool on) override { return escape(on ? SETRTS : CLRRTS); }

    bool purge() override
    {
        if (!isOpen())
            return failWith(ERROR_INVALID_HANDLE);
        // Aborts pending reads and writes and empties both driver queues.
        return PurgeComm(handle_, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR) || fail();
    }

    bool writeAll(const std::uint8_t* data, std::size_t len) override
    {
        if (!isOpen())
            return failWith(ERROR_INVALID_HANDLE);
        while (len > 0) {
            DWORD written = 0;
            // Each WriteFile takes at most 1 MiB, so a length beyond DWORD range still goes out in
            // pieces; for example, 3 MiB takes three calls when each one completes.
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(len, 1u << 20));
            if (!WriteFile(handle_, data, chunk, &written, nullptr))
                return fail();
            // The write time-outs (10 ms a byte plus half a second) ran out on a blocked line.
            if (written == 0)
                return failWith(ERROR_TIMEOUT);
            // A partial write advances the pointer, and the loop sends the rest.
            data += written;
            len -= written;
        }
        return true;
    }

    long read(std::uint8_t* buf, std::size_t max, unsigned timeoutMs, const StopSignal* stop) override
    {
        if (!isOpen()) {
            err_ = ERROR_INVALID_HANDLE;
            return kReadError;
        }
        // Returns a byte count, 0 when timeoutMs passes with nothing read, kReadStopped, or
        // kReadError with err_ set.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(max, 1u << 20));
        // The deadline is absolute, so time spent in earlier slices counts against timeoutMs.
        const std::uint64_t deadline = monoMs() + timeoutMs;
        for (;;) {
            if (stop && stop->raised())
                return kReadStopped;
            const std::uint64_t now = monoMs();
            // left is 0 once the deadline is past. With timeoutMs 0, the first ReadFile returns at
            // once with whatever is queued, and the loop then ends.
            const unsigned left = deadline > now ? static_cast<unsigned>(deadline - now) : 0;
            // A slice is the smaller of the time left and kReadSliceMs: 35 ms left gives a 10 ms
            // wait, 4 ms left a 4 ms wait.
            if (!setReadWait(std::min(left, kReadSliceMs)))
                return kReadError;
            DWORD got = 0;
            if (!ReadFile(handle_, buf, want, &got, nullptr)) {
                err_ = static_cast<int>(GetLastError());
                return kReadError;
            }
            if (got > 0)
                return static_cast<long>(got);
            // A stop raised during the last slice is reported as a stop rather than as a plain
            // time-out.
            if (left == 0 || monoMs() >= deadline)
                return stop && stop->raised() ? kReadStopped : 0;
        }
    }

    int lastError() const override { return err_; }

private:
    // Port time-outs for "what is waiting now, or the first byte within waitMs": interval
    // and multiplier at their maximum, the constant the wait. Set only when it changes.
    bool setReadWait(unsigned waitMs)
    {
        // readWaitMs_ caches the value last written, so slices of the same length make no driver
        // call.
        if (waitMs == readWaitMs_)
            return true;
        COMMTIMEOUTS t{};
        t.ReadIntervalTimeout = MAXDWORD;
        t.ReadTotalTimeoutMultiplier = MAXDWORD;
        t.ReadTotalTimeoutConstant = waitMs;
        // A write may take 10 ms a byte plus 500 ms before WriteFile returns short; 100 bytes, for
        // example, get 1.5 s.
        t.WriteTotalTimeoutMultiplier = 10;
        t.WriteTotalTimeoutConstant = 500;
        if (waitMs == 0) {
            // MAXDWORD/0/0 is the documented "return at once" form.
            t.ReadTotalTimeoutMultiplier = 0;
        }
        if (!SetCommTimeouts(handle_, &t))
            return fail();
        readWaitMs_ = waitMs;
        return true;
    }

    bool escape(DWORD function)
    {
        if (!isOpen())
            return failWith(ERROR_INVALID_HANDLE);
        // Virtual and USB ports without modem lines refuse; as on Linux that is no failure.
        return EscapeCommFunction(handle_, function) || GetLastError() == ERROR_INVALID_FUNCTION ||
               GetLastError() == ERROR_NOT_SUPPORTED || fail();
    }

    bool fail()
    {
        err_ = static_cast<int>(GetLastError());
        return false;
    }
    bool failWith(DWORD e)
    {
        err_ = static_cast<int>(e);
        return false;
    }
    // Records the failing call's error, then releases the handle so a failed open leaves the port
    // closed.
    bool failAndClose()
    {
        fail();
        const int e = err_;
        close();
        err_ = e;
        return false;
    }

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    // ~0u marks the port time-outs as unknown, which forces the next setReadWait to write them.
    unsigned readWaitMs_ = ~0u;
    int err_ = 0;
};

}  // namespace

// Callers reach the Windows implementation only through this factory and the SerialPort interface.
std::unique_ptr<SerialPort> makeSerialPort()
{
    return std::make_unique<Win32SerialPort>();
}

std::string comPortHolder(int)
{
    // Windows names no holder of a COM port to another program.
    return {};
}

// A port held by another program fails the exclusive open and is left out; a free port is opened
// and closed again at once.
std::vector<int> scanFreeComPorts()
{
    std::vector<int> free;
    for (int port : listComPorts()) {
        HANDLE h = openDevice(comDevicePath(port));
        if (h == INVALID_HANDLE_VALUE)
            continue;
        free.push_back(port);
        CloseHandle(h);
    }
    return free;
}

}  // namespace zelk::platform

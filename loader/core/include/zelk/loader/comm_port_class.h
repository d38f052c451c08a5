#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "zelk/loader/frame.h"
#include "zelk/loader/links.h"
#include "zelk/loader/loader_link.h"
#include "zelk/loader/loader_view.h"
#include "zelk/platform/serial_port.h"
#include "zelk/platform/stop_signal.h"

namespace zelk::loader {

// The direct link: a COM port carrying framed requests and answers.
class CCommPortClass : public LoaderLink {
public:
    using PortFactory = std::function<std::unique_ptr<platform::SerialPort>()>;

    explicit CCommPortClass(LoaderView& owner, PortFactory factory = platform::makeSerialPort);

    // Up to five attempts in a row; false, silently, when the port stays busy or absent.
    bool open(int comPort, std::uint32_t speed);
    bool setSpeed(std::uint32_t speed);
    void close() override;
    bool isOpen() const { return port_ && port_->isOpen(); }
    std::uint32_t speed() const { return speed_; }
    int portNumber() const { return portNumber_; }

    // Drops what is waiting, so that a late answer to an earlier sending is not taken.
    void purge();
    bool write(const std::uint8_t* data, std::size_t len);
    // One wait for bytes: Frame (bytes came), Nothing, Stopped or Error.
    LinkResult ReadData(std::uint8_t* buf, std::size_t free, std::size_t& received, unsigned timeoutMs,
                        const platform::StopSignal* stop);
    // Reads until an answer frame, passing over an echo of `lastRequest`.
    LinkResult readFrame(std::uint8_t* buf, std::size_t& received, const Bytes& lastRequest, unsigned timeoutMs,
                         const platform::StopSignal* stop);

    // A session opens the port at the connection speed and loads at the load speed.
    Opened openSession(const LoaderSettings& s) override;
    std::string connectionLabel() const override;
    SpeedSetting loadSpeedSetting() const override { return &LoaderSettings::loadBaud; }
    SpeedSwitch switchSpeed(std::uint32_t speed) override;
    unsigned answerTimeoutMs(Step step, std::size_t requestLen, const DeviceCard& card,
                             std::uint32_t addTimeoutMs) const override;
    void repeating(const std::string& attempt) override;
    Outcome sendAndAwait(const Bytes& request, AnswerBuffer& answer, std::size_t& answerLen, unsigned timeoutMs,
                         const platform::StopSignal& stop) override;

private:
    LoaderView& owner_;
    PortFactory factory_;
    std::unique_ptr<platform::SerialPort> port_;
    std::uint32_t speed_ = 0;
    int portNumber_ = 0;
};

}  // namespace zelk::loader

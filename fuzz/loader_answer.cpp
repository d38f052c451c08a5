// A boot-loader device's answer as the loader takes it: over a COM line (frames between 0x7E
// flags, echoes and empty frames passed over, unescaped), over the network (the answer found by
// its echo of the request), and the device card of an answer to the card request.
#include <algorithm>
#include <fuzzer/FuzzedDataProvider.h>
#include <memory>

#include "zelk/loader/comm_port_class.h"
#include "zelk/loader/device_card.h"
#include "zelk/loader/socket_link.h"

using namespace zelk;
using namespace zelk::loader;

namespace {

// A line whose far end sends the bytes given, piece by piece, then stays silent.
class ScriptedPort final : public platform::SerialPort {
public:
    explicit ScriptedPort(FuzzedDataProvider& in) : in_(in) {}
    bool open(int, std::uint32_t) override { return open_ = true; }
    bool openPath(const std::string&, std::uint32_t) override { return open_ = true; }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    bool setBaud(std::uint32_t) override { return true; }
    bool setDtr(bool) override { return true; }
    bool setRts(bool) override { return true; }
    bool purge() override { return true; }
    bool writeAll(const std::uint8_t*, std::size_t) override { return true; }
    long read(std::uint8_t* buf, std::size_t max, unsigned, const platform::StopSignal*) override
    {
        // Silence would be waited out to the time-out: the end of the input stops the read.
        if (in_.remaining_bytes() == 0)
            return platform::kReadStopped;
        const auto piece =
            in_.ConsumeBytes<std::uint8_t>(std::min<std::size_t>(max, in_.ConsumeIntegralInRange<std::size_t>(1, 600)));
        std::copy(piece.begin(), piece.end(), buf);
        return static_cast<long>(piece.size());
    }
    int lastError() const override { return 0; }

private:
    FuzzedDataProvider& in_;
    bool open_ = false;
};

class SilentView final : public LoaderView {
public:
    void setText(ViewText, const std::string&) override {}
    void appendLog(const std::string&, LogColour) override {}
    void clearLog() override {}
    void monitorLine(const std::string&) override {}
    void clearMonitor() override {}
    void setProgressRange(int) override {}
    void setProgress(int) override {}
    void setPicture(StatusPicture) override {}
    MsgAnswer messageBox(const std::string&, const std::string&, MsgIcon, MsgButtons) override { return MsgAnswer::Ok; }
    std::optional<int> chooseFirmware(const std::vector<FirmwareRow>&) override { return std::nullopt; }
    AuthReply authorisationDialog(const AuthPrompt&) override { return {}; }
    std::string firmwarePath() override { return {}; }
    void fileRead(const std::string&, const std::string&) override {}
    void runningChanged(bool) override {}
};

void ReadCard(const std::uint8_t* frame, std::size_t len)
{
    if (len < 9)
        return;
    DeviceCard card;
    card.assign(frame + 5, len - 8);
    card.versionText();
    card.identification();
    card.flags();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const Bytes request = makeCardRequest();
    const Bytes wire = escapeFrame(request);

    if (in.ConsumeBool()) {
        std::size_t len = std::min<std::size_t>(in.remaining_bytes(), kAnswerBufferSize);
        AnswerBuffer buf{};
        const auto bytes = in.ConsumeBytes<std::uint8_t>(len);
        std::copy(bytes.begin(), bytes.end(), buf.begin());
        std::size_t received = 0;
        if (CSocketLink::extractAnswer(request, buf.data(), bytes.size(), received)) {
            if (received > bytes.size())
                __builtin_trap();
            ReadCard(buf.data(), received);
        }
        return 0;
    }

    SilentView view;
    CCommPortClass com(view, [&in] { return std::make_unique<ScriptedPort>(in); });
    if (!com.open(1, 115200))
        return 0;
    AnswerBuffer buf{};
    std::size_t received = 0;
    while (in.remaining_bytes() > 0) {
        const LinkResult r = com.readFrame(buf.data(), received, wire, 1000, nullptr);
        if (received > buf.size())
            __builtin_trap();
        if (r == LinkResult::Frame)
            ReadCard(buf.data(), received);
        else if (r != LinkResult::Nothing && r != LinkResult::Incomplete)
            break;
    }
    return 0;
}

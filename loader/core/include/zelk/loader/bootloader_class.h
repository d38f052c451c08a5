#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "zelk/loader/comm_port_class.h"
#include "zelk/loader/device_card.h"
#include "zelk/loader/firmware_file.h"
#include "zelk/loader/frame.h"
#include "zelk/loader/hex_image.h"
#include "zelk/loader/loader_link.h"
#include "zelk/loader/loader_settings.h"
#include "zelk/loader/loader_view.h"
#include "zelk/loader/socket_link.h"
#include "zelk/platform/stop_signal.h"

namespace zelk::loader {

// Smallest of 1, 10, ... 10000 that brings span / scale below 32767.
std::uint32_t progressScale(std::uint32_t span);

// The loader engine: firmware file, exchange with the device's boot loader, load sessions on
// a worker thread. Device operations report success as bool; nothing throws out of here.
class CBootloaderClass {
public:
    explicit CBootloaderClass(LoaderView& view, CCommPortClass::PortFactory portFactory = platform::makeSerialPort);
    // Stops a running session and joins the worker.
    ~CBootloaderClass();
    CBootloaderClass(const CBootloaderClass&) = delete;
    CBootloaderClass& operator=(const CBootloaderClass&) = delete;

    LoaderSettings settings() const;
    void setSettings(const LoaderSettings& s);
    bool autoMode() const { return autoMode_; }
    void setAutoMode(bool on) { autoMode_ = on; }
    bool fileRead() const { return fileRead_; }
    bool running() const { return running_; }
    int successCount() const { return successCount_; }
    // The speed a device on a COM port was last left at (0 before a COM session): the load
    // speed once it has taken the parameters, until its end of load. While parameters that
    // went out unanswered may have switched it, maybeSpeed() is that other speed (else 0).
    std::uint32_t deviceSpeed() const { return deviceSpeed_; }
    std::uint32_t maybeSpeed() const { return maybeSpeed_; }
    std::shared_ptr<const FirmwareFile> firmwareFile() const;

    // Reads a firmware file, shows its listing and applies its setting tags. A file that cannot
    // be opened fails without a message; `why` then says why.
    bool AnalizeOneHexFile(const std::string& path, std::string* why = nullptr);

    // Requests from the front end's thread.
    void startRequest();
    void stopRequest();

    // One load session; the worker runs it.
    bool Process();

    // The exchange engine, on the link the last session (or useLink) chose.
    void useLink(ConnectType type) { link_ = &linkFor(type); }
    void useLink(LoaderLink& link) { link_ = &link; }
    CCommPortClass& comLink() { return com_; }
    CSocketLink& netLink() { return net_; }
    void setStep(Step s) { step_ = s; }
    Step step() const { return step_; }
    bool ExchangeFrame(const Bytes& request);
    bool AnalizeAnswer();
    bool AnalizeReadAuthorization();
    bool MustContinueAfterNACK(std::uint8_t status);
    const DeviceCard& card() const { return card_; }
    const Bytes& lastRequest() const { return lastRequest_; }
    const std::uint8_t* lastAnswer() const { return answer_.data(); }
    std::size_t lastAnswerLength() const { return answerLen_; }

private:
    enum class PassResult { Loaded, SectorFailed, FinishFailed };

    LoaderLink& linkFor(ConnectType type);
    void workerMain();
    bool waitAutoPause(unsigned ms);
    bool checkFirmware(const FirmwareFile& file);
    bool parseFirmware(const FirmwareBlock& block, CHexImage& image, std::string& failure,
                       const std::atomic<bool>* stop);
    void tellDeviceSpeed(const LoaderSettings& s);
    bool openLink(const LoaderSettings& s);
    void closeLink();
    bool cardStep();
    bool authorise();
    bool loadStep(const LoaderSettings& s, const FirmwareBlock& block);
    bool runLoad(const LoaderSettings& s, const FirmwareBlock& block);
    PassResult loadPass(const CHexImage& image, const FirmwareBlock& block);
    void showAuthorisationRequest(AuthPrompt& prompt) const;
    void showSuccess(const char* monitorText);
    void showFailure(const std::string& text);
    bool echoMatches() const;
    bool answerCheckRight() const;

    LoaderView& view_;
    CCommPortClass com_;
    CSocketLink net_;
    LoaderLink* link_ = &com_;

    mutable std::mutex mutex_;  // guards settings_ and file_
    LoaderSettings settings_;
    std::shared_ptr<const FirmwareFile> file_;
    // The last file checkFirmware() found whole (the worker's own).
    std::shared_ptr<const FirmwareFile> checkedFile_;
    std::atomic<bool> fileRead_{false};
    std::atomic<bool> autoMode_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> userStop_{false};
    std::atomic<int> successCount_{0};
    platform::StopSignal stop_;
    // Raised only on the way out: the exchanges that change the device's speed are finished
    // after a user stop, so that the speed the device is left at is known.
    platform::StopSignal quit_;
    std::atomic<std::uint32_t> deviceSpeed_{0};
    // The load speed while parameters that went out unanswered may have switched the device.
    std::atomic<std::uint32_t> maybeSpeed_{0};
    bool answered_ = false;  // the last sending got an answer frame

    std::string failureText_;
    Step step_ = stepCard;
    DeviceCard card_;
    std::uint8_t segment_ = 0;
    Bytes lastRequest_;
    AnswerBuffer answer_{};
    std::size_t answerLen_ = 0;

    std::mutex startMutex_;
    std::condition_variable startCv_;
    bool startPending_ = false;
    bool quitting_ = false;
    std::thread worker_;
};

}  // namespace zelk::loader

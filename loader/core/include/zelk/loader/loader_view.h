#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelk::loader {

// Texts the engine sets on the front end.
enum class ViewText { StatusLine, BootLoaderLabel, ConnectionLabel, Title };

// Session log colours. The values are fixed, so a front end may keep them as its own codes.
enum class LogColour { Red = 0, Blue = 1, Black = 2, Green = 3 };

// The session's state as a front end pictures it. The values are fixed, so a front end may key
// its images on them.
enum class StatusPicture { Working = 129, Success = 130, Failure = 131, Idle = 132, PortBusy = 133, LinkReady = 134 };

enum class MsgIcon { Information, Warning, Error, Question };
enum class MsgButtons { Ok, YesNo };
enum class MsgAnswer { Ok, Yes, No };

enum class Lamp { Send, Receive };

// One firmware the user may choose for the device.
struct FirmwareRow {
    std::string name;  // "---" when the block has no NAME tag
    std::string hardware;
    std::string version;
};

// The device's authorisation request as the user sees it: as text or as hexadecimal.
struct AuthPrompt {
    std::uint8_t mode = 0;
    std::string data;
};

enum class AuthAction { Authorise, RequestAgain, Skip };

// Said when an authorisation answer has an odd number of hexadecimal digits.
inline constexpr const char* kOddAuthAnswer = "Ответ авторизации должен содержать чётное число символов!";

struct AuthReply {
    AuthAction action = AuthAction::Skip;
    std::string answer;  // as the user typed it
};

// Everything the engine asks of a front end. The engine calls it from its worker thread and
// expects each call to be carried out before it returns; a graphical front end marshals the
// calls to its own thread and waits for them there.
class LoaderView {
public:
    virtual ~LoaderView() = default;

    virtual void setText(ViewText which, const std::string& text) = 0;
    virtual void appendLog(const std::string& text, LogColour colour) = 0;
    virtual void clearLog() = 0;
    // An exchange-monitor line, CR LF included.
    virtual void monitorLine(const std::string& line) = 0;
    virtual void clearMonitor() = 0;
    // Lets the engine skip formatting traffic lines nobody looks at.
    virtual bool monitorWanted() const { return true; }
    virtual void flashLamp(Lamp) {}
    virtual void setProgressRange(int max) = 0;
    virtual void setProgress(int pos) = 0;
    virtual void setPicture(StatusPicture picture) = 0;
    virtual MsgAnswer messageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                                 MsgButtons buttons = MsgButtons::Ok) = 0;
    // The chosen row's index, or nothing when the user cancels.
    virtual std::optional<int> chooseFirmware(const std::vector<FirmwareRow>& rows) = 0;
    virtual AuthReply authorisationDialog(const AuthPrompt& prompt) = 0;
    virtual std::string firmwarePath() = 0;
    // A firmware file has been read: show its path and listing. Its tags may have changed the
    // settings.
    virtual void fileRead(const std::string& path, const std::string& listing) = 0;
    // Sessions started or ended: what the user may change depends on it.
    virtual void runningChanged(bool running) = 0;
    // One session has ended; its result changes nothing in the engine.
    virtual void sessionFinished(bool /*success*/) {}
    // Auto mode waits this long before its next session.
    virtual void autoModePause(unsigned /*ms*/) {}
};

enum class Direction { Out, In };

// "Out ->: 05 мин. :07 с. :042 мс==>>  7E 20 00 00 C6 86 7E  \r\n" in local time.
std::string formatTrafficLine(Direction dir, const std::uint8_t* data, std::size_t len);

// Flashes the lamp and writes the monitor line, for both links.
void reportTraffic(LoaderView& view, Direction dir, const std::uint8_t* data, std::size_t len);

}  // namespace zelk::loader

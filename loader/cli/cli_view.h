#pragma once
#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "zelk/loader/loader_view.h"
#include "zelk/platform/stop_signal.h"

namespace zelk::loader {

// Answers a session may need, given on the command line; unset ones are asked on the
// terminal when it is interactive and declined otherwise.
struct CliAnswers {
    std::optional<int> firmwareRow;     // 0-based
    std::optional<bool> versionAnswer;  // yes / no to the version questions
    std::optional<std::string> authAnswer;
    bool authSkip = false;
};

// The command-line front end: the session log and message boxes on the terminal.
class CliView : public LoaderView {
public:
    CliView(std::string firmwarePath, CliAnswers answers, bool monitor, bool verbose, platform::StopSignal& done);

    void setText(ViewText which, const std::string& text) override;
    void appendLog(const std::string& text, LogColour colour) override;
    void clearLog() override {}
    void monitorLine(const std::string& line) override;
    void clearMonitor() override {}
    bool monitorWanted() const override { return monitor_; }
    void setProgressRange(int max) override;
    void setProgress(int pos) override;
    void setPicture(StatusPicture) override {}
    MsgAnswer messageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                         MsgButtons buttons) override;
    std::optional<int> chooseFirmware(const std::vector<FirmwareRow>& rows) override;
    AuthReply authorisationDialog(const AuthPrompt& prompt) override;
    std::string firmwarePath() override { return path_; }
    void fileRead(const std::string& path, const std::string& listing) override;
    void runningChanged(bool running) override;
    void sessionFinished(bool success) override;
    void autoModePause(unsigned ms) override;

    int successes() const { return successes_; }
    // Ends auto mode after this many successful loads (0: never).
    void setMaxLoads(int n, class CBootloaderClass* engine)
    {
        maxLoads_ = n;
        engine_ = engine;
    }

private:
    std::string ask(const std::string& prompt);
    void print(std::FILE* out, const std::string& text, const char* colour = nullptr);

    std::mutex mutex_;
    std::string path_;
    CliAnswers answers_;
    bool monitor_;
    bool verbose_;
    bool interactive_;
    bool colour_;
    platform::StopSignal& done_;
    std::string status_;
    int progressMax_ = 0;
    int lastPercent_ = -1;
    std::atomic<int> successes_{0};
    int maxLoads_ = 0;
    class CBootloaderClass* engine_ = nullptr;
};

}  // namespace zelk::loader

/*
 * A LoaderView for tests that stores what the engine shows in public fields and answers dialogs
 * from fields set beforehand: answerYes for yes/no boxes, chosenRow for the firmware choice, and a
 * queue of authorisation replies. The mutex guards the texts, log, monitor and boxes, and text()
 * reads a text under the same lock.
 */
#pragma once
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "zelk/loader/loader_view.h"

namespace zelk::loader::test {

// A front end that remembers what the engine showed and answers from a script.
class RecordingView : public LoaderView {
public:
    struct Box {
        std::string text, caption;
        MsgIcon icon;
        MsgButtons buttons;
    };

    void setText(ViewText which, const std::string& text) override
    {
        std::lock_guard lock(m);
        texts[static_cast<int>(which)] = text;
    }
    void appendLog(const std::string& text, LogColour colour) override
    {
        std::lock_guard lock(m);
        log.push_back({text, colour});
    }
    void clearLog() override {}
    void monitorLine(const std::string& line) override
    {
        std::lock_guard lock(m);
        // Lines are joined as given, with no line end added.
        monitor += line;
    }
    void clearMonitor() override {}
    void setProgressRange(int) override {}
    void setProgress(int) override {}
    void setPicture(StatusPicture) override {}
    MsgAnswer messageBox(const std::string& text, const std::string& caption, MsgIcon icon, MsgButtons buttons) override
    {
        std::lock_guard lock(m);
        boxes.push_back({text, caption, icon, buttons});
        // A box with only Ok answers Ok; any other button set answers Yes or No by answerYes.
        return buttons == MsgButtons::Ok ? MsgAnswer::Ok : (answerYes ? MsgAnswer::Yes : MsgAnswer::No);
    }
    std::optional<int> chooseFirmware(const std::vector<FirmwareRow>& r) override
    {
        rows = r;
        // An empty chosenRow gives the engine no row.
        return chosenRow;
    }
    AuthReply authorisationDialog(const AuthPrompt& prompt) override
    {
        prompts.push_back(prompt);
        // Replies are handed out in order; once the queue is empty, each call gets a default
        // reply.
        if (authReplies.empty())
            return {};
        AuthReply r = authReplies.front();
        authReplies.pop_front();
        return r;
    }
    std::string firmwarePath() override { return path; }
    void fileRead(const std::string&, const std::string&) override {}
    void runningChanged(bool) override {}

    std::string text(ViewText which)
    {
        std::lock_guard lock(m);
        return texts[static_cast<int>(which)];
    }

    std::mutex m;
    // One entry per ViewText value, indexed by its number.
    std::string texts[4];
    std::vector<std::pair<std::string, LogColour>> log;
    std::string monitor;
    std::vector<Box> boxes;
    bool answerYes = true;
    std::optional<int> chosenRow;
    std::vector<FirmwareRow> rows;
    std::deque<AuthReply> authReplies;
    std::vector<AuthPrompt> prompts;
    std::string path;
};

}  // namespace zelk::loader::test

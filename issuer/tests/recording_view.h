#pragma once
// A front end for the issuer's tests: it holds the settings as a window's controls would,
// answers questions from a script, and records everything it is shown.
#include <deque>
#include <string>
#include <vector>

#include "zelk/issuer/issuer_view.h"

namespace zelk::issuer::testing {

class RecordingView : public IssuerView {
public:
    struct Message {
        std::string text;
        MessageIcon icon;
        bool operator==(const Message&) const = default;
    };

    void ShowMessage(const std::string& text, MessageIcon icon) override { messages.push_back({text, icon}); }
    bool AskOkCancel(const std::string& text, MessageIcon icon) override
    {
        questions.push_back({text, icon});
        if (answers.empty())
            return false;
        const bool ok = answers.front();
        answers.pop_front();
        return ok;
    }
    void SetCardStatus(const std::string& text) override { statuses.push_back(text); }
    void ShowWorkCard(const ShownNumber& number) override { shown.push_back(number); }
    IssuerSettings ReadSettings() override { return settings; }
    void WriteSettings(const IssuerSettings& s) override
    {
        settings = s;
        ++settingsWritten;
    }
    void SetChecksum(const std::string& text) override { checksum = text; }
    void SetListing(const std::string& text) override { listing = {text}; }
    void AddListingLine(const std::string& line) override { listing.push_back(line); }
    void AddLogLine(const std::string& line) override { log.push_back(line); }

    std::string Status() const { return statuses.empty() ? std::string() : statuses.back(); }
    // The only message shown, or an empty one when there were none or several.
    Message OnlyMessage() const { return messages.size() == 1 ? messages.front() : Message{}; }
    void Clear()
    {
        messages.clear();
        questions.clear();
        statuses.clear();
        shown.clear();
        settingsWritten = 0;
    }

    IssuerSettings settings;
    std::deque<bool> answers;  // OK (true) or Cancel, question by question
    std::vector<Message> messages;
    std::vector<Message> questions;
    std::vector<std::string> statuses;
    std::vector<ShownNumber> shown;
    int settingsWritten = 0;
    std::string checksum = "unset";
    std::vector<std::string> listing;
    std::vector<std::string> log;
};

}  // namespace zelk::issuer::testing

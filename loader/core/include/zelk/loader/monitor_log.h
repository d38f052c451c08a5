#pragma once
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::loader {

// The exchange monitor's text: the newest lines, at most `cap` of them. A long run of loads
// drops its oldest lines instead of growing without end or refusing new ones.
class MonitorLog {
public:
    static constexpr std::size_t kCap = 50000;

    explicit MonitorLog(std::size_t cap = kCap) : cap_(cap) {}

    // Appends text whose lines end in CR LF or LF; a text without an ending leaves its last line
    // open for the next. Returns how many of the oldest lines went to stay within the cap.
    std::size_t append(std::string_view text);
    void clear();

    // Lines held, an open last line included.
    std::size_t lineCount() const { return lines_.size(); }
    const std::string& line(std::size_t i) const { return lines_[i]; }
    // Every line with CR LF after it, an open last line without.
    std::string text() const;

private:
    std::size_t cap_;
    std::deque<std::string> lines_;
    bool lastOpen_ = false;
};

// The file a monitor text is saved to, for the path the user chose.
struct SaveTarget {
    std::string path;
    bool renamed = false;  // ".txt" was added: the user has not seen this name
};

// ".txt" is added only to a name that does not end in it (in any letter case). Nothing for a
// path without a folder or without a file name.
std::optional<SaveTarget> monitorSaveTarget(const std::string& chosen);

// Saves `text` as `path` atomically; false with the system's reason otherwise, the old file whole.
bool writeTextFile(const std::string& path, const std::string& text, std::string& why);

}  // namespace zelk::loader

#pragma once
// The reader's own memories kept in text files across runs: one "KEY: XX XX ..." line each,
// '#' starting a comment.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zelk::sim {

// The first `key` line of `text` into `out`, which it must fill exactly.
bool parseImageLine(std::string_view text, std::string_view key, std::span<std::uint8_t> out, std::string* error);
// A comment line, then the key line.
std::string formatImageLine(std::string_view comment, std::string_view key, std::span<const std::uint8_t> bytes);
// The file's key line into `out` when the file exists (true, and `out` untouched, when not).
bool loadImageFile(const std::string& path, std::string_view key, std::span<std::uint8_t> out, std::string* error);
// Saves `text` as the image at `path` atomically (nothing to do without a path); false with the
// reason in `error`, the old image whole. A memory whose image cannot be saved does not change.
bool saveImageFile(const std::string& path, const std::string& text, std::string* error);

}  // namespace zelk::sim

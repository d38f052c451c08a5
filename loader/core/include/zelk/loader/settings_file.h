#pragma once
// The loader's settings file: "[Group]" lines and "key=value" lines in the form Qt's settings
// files take (keys below the group joined with '\', texts quoted and escaped where needed,
// bytes as "@ByteArray(...)"), so that a file written by earlier versions reads back and
// one written here reads in them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelk/loader/stored_settings.h"

namespace zelk::loader {

// The text of a settings file. Lines it does not change stay as they were.
class SettingsText {
public:
    explicit SettingsText(std::string_view text = {});

    // The value of "Group/Key/Sub" as it stands after the '=', unescaped: nothing when the
    // key is missing or its value is not well formed.
    std::optional<std::string> value(const std::string& key) const;
    std::optional<long long> number(const std::string& key) const;
    std::optional<Bytes> binary(const std::string& key) const;

    void setNumber(const std::string& key, long long value);
    void setText(const std::string& key, std::string_view value);
    void setBinary(const std::string& key, const Bytes& value);

    std::string text() const;

private:
    struct Found {
        std::size_t line;  // index of the key's line, or of the group's last line
        bool hasKey;
        bool hasGroup;
    };
    Found find(const std::string& key) const;
    void set(const std::string& key, const std::string& encoded);

    std::vector<std::string> lines_;
};

// A settings file read afresh for every value and written whole for every change, atomically,
// so that a crash or a full disk leaves the previous file. A file that exists but cannot be
// read is never written over.
class SettingsFile final : public SettingsStore {
public:
    explicit SettingsFile(std::string path) : path_(std::move(path)) {}

    std::optional<long long> number(const std::string& key) const override;
    std::optional<std::string> text(const std::string& key) const override;
    std::optional<Bytes> binary(const std::string& key) const override;
    bool setNumber(const std::string& key, long long value) override;
    bool setText(const std::string& key, const std::string& value) override;
    bool setBinary(const std::string& key, const Bytes& value) override;
    std::string failure() const override { return failure_; }

    const std::string& path() const { return path_; }

private:
    std::optional<SettingsText> read(std::string* why) const;
    template <class Change>
    bool change(Change&& apply);

    std::string path_;
    std::string failure_;
};

}  // namespace zelk::loader

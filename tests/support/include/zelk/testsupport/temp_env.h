#pragma once
#include <optional>
#include <string>

namespace zelk::testsupport {

// A fresh folder under $TMPDIR, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void mkdir(const std::string& name) const;
    void symlink(const std::string& target, const std::string& name) const;
    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;

private:
    std::string path_;
};

// Sets (or with nullptr unsets) a variable and restores it on scope exit.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Path of a program built into the build tree's bin/ folder.
std::string programPath(const std::string& name);

}  // namespace zelk::testsupport

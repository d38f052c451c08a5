/*
 * Creates a uniquely named folder under the temporary directory and removes it with its contents
 * on destruction, with helpers that make, read and write entries in it by name. ScopedEnv sets or
 * unsets an environment variable and puts back the earlier state on scope exit, and programPath
 * resolves built programs from ZELK_BIN_DIR. On Windows, local mkdtemp, setenv and unsetenv
 * provide the POSIX calls the rest of the file uses.
 */
#include "zelk/testsupport/temp_env.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zelk::testsupport {

#ifdef _WIN32
namespace {

// Replaces the trailing XXXXXX with six digits from the tick count, e.g. 42 on attempt 0 gives
// "000042", shifting the number on each of up to 100 attempts; the name keeps its length, so it is
// copied back into templ.
char* mkdtemp(char* templ)
{
    std::string path(templ);
    const auto x = path.rfind("XXXXXX");
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string tag = std::to_string(GetTickCount64() % 1000000 + attempt * 7919);
        path.replace(x, std::string::npos,
                     std::string(6 - std::min<std::size_t>(tag.size(), 6), '0') + tag.substr(0, 6));
        std::error_code ec;
        if (std::filesystem::create_directory(path, ec)) {
            std::copy(path.begin(), path.end(), templ);
            return templ;
        }
    }
    return nullptr;
}

int setenv(const char* name, const char* value, int)
{
    return _putenv_s(name, value);
}

int unsetenv(const char* name)
{
    // An empty value is how _putenv_s removes a variable.
    return _putenv_s(name, "");
}

}  // namespace
#endif

TempDir::TempDir()
{
#ifdef _WIN32
    const std::string base = std::filesystem::temp_directory_path().generic_string();
    std::string templ = base + (base.ends_with('/') ? "" : "/") + "zelk-test-XXXXXX";
#else
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp.
    std::string templ = std::string(base && *base ? base : "/tmp") + "/zelk-test-XXXXXX";
#endif
    // mkdtemp fills in the XXXXXX inside templ's own buffer, so templ holds the created path
    // afterwards.
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code form keeps the destructor from throwing; anything that cannot be removed is
    // left silently.
    std::filesystem::remove_all(path_, ec);
}

void TempDir::mkdir(const std::string& name) const
{
    std::error_code ec;
    // Errors are ignored, e.g. when the folder already exists.
    std::filesystem::create_directory(file(name), ec);
}

void TempDir::symlink(const std::string& target, const std::string& name) const
{
    std::error_code ec;
    std::filesystem::create_symlink(target, file(name), ec);
    // Unlike mkdir, a failed link throws, so the test stops where the setup failed.
    if (ec)
        throw std::runtime_error("symlink failed: " + name);
}

void TempDir::write(const std::string& name, const std::string& content) const
{
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete when write returns.
    std::ofstream(file(name), std::ios::binary) << content;
}

std::string TempDir::read(const std::string& name) const
{
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream s;
    // A missing file gives an empty string.
    s << in.rdbuf();
    return s.str();
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name)
{
    // The old value is copied before the change, since setenv may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(name))
        old_ = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    // A variable that was unset before is unset again rather than left empty.
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

std::string programPath(const std::string& name)
{
    const char* dir = std::getenv("ZELK_BIN_DIR");
    // An unset or empty ZELK_BIN_DIR gives the current folder, e.g. "tool" becomes "./tool".
    return std::string(dir && *dir ? dir : ".") + "/" + name;
}

}  // namespace zelk::testsupport

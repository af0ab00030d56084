#pragma once

// What the fuzz targets share: reading an input as a choice, flags and text
// fields, a scratch folder for the files a target works on, and the way a
// broken invariant ends the run (an abort, which libFuzzer keeps as a crash).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kavu::fuzz {

// An input: its first byte chooses what to do, its second holds flags, and the
// rest is a body, or fields separated by newlines.
struct Input {
    uint8_t choice = 0;
    uint8_t flags = 0;
    std::string_view rest;

    Input(const uint8_t* data, size_t size)
    {
        if (size > 0)
            choice = data[0];
        if (size > 1)
            flags = data[1];
        if (size > 2)
            rest = std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2);
    }

    bool flag(int bit) const { return (flags >> bit) & 1; }

    // Up to `count` fields separated by '\n'; the last takes the remainder.
    std::vector<std::string> fields(size_t count) const
    {
        std::vector<std::string> out;
        std::string_view left = rest;
        while (out.size() + 1 < count) {
            const size_t newline = left.find('\n');
            if (newline == std::string_view::npos)
                break;
            out.emplace_back(left.substr(0, newline));
            left.remove_prefix(newline + 1);
        }
        out.emplace_back(left);
        out.resize(count);
        return out;
    }
};

// Ends the run: libFuzzer saves the input that broke an invariant as a crash.
[[noreturn]] inline void broken(const std::string& what, std::string_view detail = {})
{
    std::fprintf(stderr, "\nINVARIANT BROKEN: %s\n", what.c_str());
    if (!detail.empty())
        std::fprintf(stderr, "%.*s\n", int(std::min<size_t>(detail.size(), 4000)), detail.data());
    std::fflush(stderr);
    std::abort();
}

// A folder for this process's files, removed at exit; inside
// KAVU_FUZZ_SCRATCH when it is set (scripts/fuzz.sh removes that one, as a
// crash leaves its folder behind), else in memory when the machine has
// /dev/shm (the targets rewrite a database file on every input).
class ScratchFolder {
public:
    ScratchFolder()
    {
        namespace fs = std::filesystem;
        const char* chosen = std::getenv("KAVU_FUZZ_SCRATCH");
        const fs::path base = chosen && *chosen                  ? fs::path(chosen)
                              : fs::is_directory("/dev/shm") ? fs::path("/dev/shm")
                                                             : fs::temp_directory_path();
        std::string pattern = (base / "kavu-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            broken("cannot make a scratch folder under " + base.string());
        m_path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::filesystem::path path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// Replaces `target` with a copy of `source`; returns false when it cannot.
inline bool copyFile(const std::string& source, const std::string& target)
{
    std::error_code error;
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing,
                               error);
    return !error;
}

}  // namespace kavu::fuzz

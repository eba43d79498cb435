#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tstrings.h"

// What the fuzz targets share: the input taken apart, a directory for the files they
// hand the code under test, and the failure of an invariant.
namespace fuzzsupport {

// Ends the run with the message on standard error; libFuzzer keeps the input as a
// crash.
[[noreturn]] void fail(const std::string& what);

inline void require(bool holds, const char* what) {
    if (!holds) {
        fail(what);
    }
}

// The input, taken from its front.
class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size)
        : input(reinterpret_cast<const char*>(data), size) {}

    // 0 when nothing is left.
    std::uint8_t byte();
    // The bytes up to the next separator, which is taken too; the rest when there is none.
    std::string_view field(char separator);
    std::string_view rest();

private:
    std::string_view input;
};

// Each byte one character, from U+0000 to U+00FF: short inputs spell names.
tstring widened(std::string_view bytes);

// A fresh directory under the system's temporary directory, removed with what it holds
// when the object ends.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // The directory as the launcher's code names paths.
    const tstring& path() const { return root; }
    tstring operator/(const tstring& relative) const;
    // Writes the bytes exactly, creating the parent directories; returns the path.
    tstring writeFile(const tstring& relative, std::string_view bytes) const;
    void remove(const tstring& relative) const;

private:
    tstring root;
};

} // namespace fuzzsupport

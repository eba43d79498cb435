/*
 * Input is consumed from the front of one shared view, so the order of calls decides what each
 * gets, and the pieces returned point into the caller's bytes, which must outlive them. Scratch
 * paths are joined with backslashes and go through hostPath before files are written or removed.
 */
#include "FuzzSupport.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "HostPath.h"
#include "Log.h"

namespace fuzzsupport {

namespace {

// The code under test traces every step: millions of inputs would write gigabytes.
NopLogAppender quiet;
// Runs during static initialization; quiet stands above it so that it is constructed first.
[[maybe_unused]] const bool logQuiet = (Logger::instance().setAppender(quiet), true);

} // namespace

void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz target: %s\n", what.c_str());
    std::abort();
}

tstring widened(std::string_view bytes) {
    tstring text;
    for (const char byte : bytes) {
        // Through unsigned char, byte 0xE9 becomes U+00E9; a signed char would be sign-extended.
        text += static_cast<wchar_t>(static_cast<unsigned char>(byte));
    }
    return text;
}

std::uint8_t InputReader::byte() {
    if (input.empty()) {
        return 0;
    }
    const auto first = static_cast<std::uint8_t>(input.front());
    input.remove_prefix(1);
    return first;
}

std::string_view InputReader::field(char separator) {
    const std::size_t end = input.find(separator);
    const std::string_view taken = input.substr(0, end);
    // With "ab;c" and ';', end is 2 and three bytes go, leaving "c". Without a separator, end + 1
    // would wrap to 0 and consume nothing.
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    return taken;
}

std::string_view InputReader::rest() {
    const std::string_view taken = input;
    input = {};
    return taken;
}

ScratchDir::ScratchDir() {
    std::string name = (std::filesystem::temp_directory_path() / "stovel-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's in place, so name then holds the real path.
    if (!mkdtemp(name.data())) {
        throw std::runtime_error("cannot make a directory under " + name);
    }
    root = tstrings::fromUtf8(name);
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(hostPath(root), ignored);
}

tstring ScratchDir::operator/(const tstring& relative) const {
    return root + L"\\" + relative;
}

tstring ScratchDir::writeFile(const tstring& relative, std::string_view bytes) const {
    const tstring path = *this / relative;
    const std::filesystem::path file = hostPath(path);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here also reports a failed open or buffered write, which the stream's destructor
    // would swallow.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + file.string());
    }
    return path;
}

void ScratchDir::remove(const tstring& relative) const {
    std::filesystem::remove_all(hostPath(*this / relative));
}

} // namespace fuzzsupport

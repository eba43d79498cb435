/*
 * Gives tests temporary files, process-wide settings that are put back at the end of a scope,
 * small text helpers and a hand-built executable image. Paths are handed out joined with
 * backslashes and pass through fileSystemPath where the standard library needs its own form. The
 * scoped types save the old state before they change it and restore it in their destructors. That
 * state belongs to the whole process, so nested scopes have to end in the reverse order of their
 * start.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "FileUtils.h"
#include "SysInfo.h"

namespace testsupport {

namespace {

// A path as the launcher's code writes it (joined with backslashes) in the form the
// file system library of this platform takes; through UTF-8, which the library converts
// to the platform's names whatever the locale.
std::filesystem::path fileSystemPath(tstring path) {
    // Where the preferred separator is a backslash this changes nothing. Elsewhere "a\b" becomes
    // "a/b"; unchanged, it would name a single file.
    std::replace(path.begin(), path.end(), L'\\',
                 static_cast<wchar_t>(std::filesystem::path::preferred_separator));
    return std::filesystem::u8path(tstrings::toUtf8(path));
}

std::filesystem::path uniqueTempPath() {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    static unsigned counter = 0;
    for (;;) {
        std::filesystem::path candidate =
            std::filesystem::temp_directory_path() /
            (L"stovel-test-" + std::to_wstring(stamp) + L"-" + std::to_wstring(++counter));
        // False means that the directory already exists, so the next counter value is tried; a
        // real failure throws and ends the loop.
        if (std::filesystem::create_directories(candidate)) {
            return candidate;
        }
    }
}

} // namespace

TempDir::TempDir() : root(uniqueTempPath().wstring()) {}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor; what
    // could not be removed stays.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

tstring TempDir::operator/(const tstring& relative) const {
    return root + L"\\" + relative;
}

tstring TempDir::writeFile(const tstring& relative, const std::string& bytes) const {
    const tstring path = *this / relative;
    const std::filesystem::path file = fileSystemPath(path);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also puts the stream in a failed state, so it is reported here too.
    if (!stream) {
        throw std::runtime_error("cannot write test file");
    }
    return path;
}

tstring TempDir::makeDir(const tstring& relative) const {
    const tstring path = *this / relative;
    std::filesystem::create_directories(fileSystemPath(path));
    return path;
}

// Only std::runtime_error is turned into a message; an exception of another kind passes through to
// the test.
std::string raisedMessage(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    // ADD_FAILURE records the failure without leaving the function, so the caller goes on with an
    // empty message.
    ADD_FAILURE() << "nothing was raised";
    return {};
}

std::string readFile(const tstring& path) {
    std::ifstream file(fileSystemPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::optional<tstring> readEnvVariable(const tstring& name) {
    // No value can hold a NUL: it stands for a variable that is not set.
    const tstring unset(1, L'\0');
    const tstring value = SysInfo::getEnvVariable(std::nothrow, name, unset);
    // An empty string differs from the one-NUL string, so a variable read back as empty counts as
    // set.
    return value == unset ? std::nullopt : std::optional<tstring>(value);
}

ScopedEnvVariable::ScopedEnvVariable(const tstring& name, const std::optional<tstring>& value)
    : name(name), previous(readEnvVariable(name)) {
    // The old value is already in previous here, because the initializer list runs before the
    // body.
    if (value) {
        SysInfo::setEnvVariable(name, *value);
    } else {
        SysInfo::removeEnvVariable(name);
    }
}

ScopedEnvVariable::~ScopedEnvVariable() {
    if (previous) {
        // Both branches keep a failure inside the destructor, by the nothrow form here and by the
        // catch below.
        SysInfo::setEnvVariable(std::nothrow, name, *previous);
    } else {
        try {
            SysInfo::removeEnvVariable(name);
        } catch (const std::runtime_error&) {
            // The variable stays; nothing more can be done in a destructor.
        }
    }
}

ScopedCurrentDirectory::ScopedCurrentDirectory(const tstring& dir)
    : previous(FileUtils::toAbsolutePath(L"")) {
    // The old directory has to be taken before this call, in absolute form, so that it still names
    // the same place afterwards.
    std::filesystem::current_path(fileSystemPath(dir));
}

ScopedCurrentDirectory::~ScopedCurrentDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(fileSystemPath(previous), ignored);
}

std::vector<tstring> RecordingLogAppender::messages() const {
    std::vector<tstring> result;
    for (const LogRecord& record : records) {
        result.push_back(record.message);
    }
    return result;
}

std::vector<tstring> RecordingLogAppender::messages(LogLevel level) const {
    std::vector<tstring> result;
    for (const LogRecord& record : records) {
        if (record.levelName == logLevelName(level)) {
            result.push_back(record.message);
        }
    }
    return result;
}

LogRecord exampleLogRecord() {
    LogRecord record{};
    record.time = LogTime{2024, 3, 5, 1, 14, 5, 9, 42};
    record.processId = 1234;
    record.threadId = 5678;
    // Static, so that the array still exists when the caller uses the returned record.
    static const wchar_t name[] = L"MyApp.exe";
    record.processName = name;
    record.levelName = L"TRACE";
    record.fileName = L"Example.src";
    record.line = 116;
    record.function = L"AppLauncher::createJvmLauncher";
    record.message = L"Launching caf\u00E9";
    return record;
}

// Only references are kept: the sink has to outlive this object, and the previous one has to live
// until the destructor installs it again.
ScopedLogAppender::ScopedLogAppender(LogAppender& sink)
    : previous(Logger::instance().getAppender()) {
    Logger::instance().setAppender(sink);
}

ScopedLogAppender::~ScopedLogAppender() {
    Logger::instance().setAppender(previous);
}

std::string withoutCarriageReturns(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        // Every CR goes, not just one before LF: "a\rb" becomes "ab".
        if (c != '\r') {
            result.push_back(c);
        }
    }
    return result;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        // Without a further LF, find gives npos and min turns it into the text's size. "a\n\nb"
        // gives "a", "" and "b"; "a\n" gives only "a", since start then equals the size.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

namespace {

// Writes the value's low bytes, lowest first: 0x20B in two bytes becomes 0B 02. The size may be at
// most 4, the width of the value, and the bytes must already exist, as the string is not grown.
void put(std::string& bytes, std::size_t offset, std::uint32_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

} // namespace

std::string standInExecutable(std::uint16_t subsystem) {
    constexpr std::size_t peHeader = 0x40;
    constexpr std::size_t fileHeader = peHeader + 4;
    constexpr std::size_t optionalHeader = fileHeader + 20;
    constexpr std::size_t optionalHeaderSize = 240;
    // The table starts at 64 + 4 + 20 + 240 = 328 and its one entry takes 40 bytes, so the headers
    // end at 368, within the first 0x200 bytes.
    constexpr std::size_t sectionTable = optionalHeader + optionalHeaderSize;
    constexpr std::uint32_t alignment = 0x200;
    constexpr std::uint32_t resourceRva = 0x1000;
    constexpr std::uint32_t emptyDirectorySize = 16;
    // One unit of 0x200 bytes holds the headers and the second the section's data. The zeros there
    // already form a resource directory without entries, and fields not set below stay zero.
    std::string bytes(2 * alignment, '\0');
    bytes.replace(0, 2, "MZ");
    // The DOS header keeps the offset of the PE header at 0x3C.
    put(bytes, 0x3C, peHeader, 4);
    // The explicit length keeps the two NULs, at which a plain literal would end.
    bytes.replace(peHeader, 4, std::string("PE\0\0", 4));
    put(bytes, fileHeader, 0x8664, 2); // x86-64
    put(bytes, fileHeader + 2, 1, 2);  // one section
    put(bytes, fileHeader + 16, optionalHeaderSize, 2);
    put(bytes, fileHeader + 18, 0x22, 2);                // an executable, large addresses
    put(bytes, optionalHeader, 0x20B, 2);                // PE32+
    put(bytes, optionalHeader + 24, 0x40000000, 4);      // image base
    put(bytes, optionalHeader + 32, 0x1000, 4);          // section alignment
    put(bytes, optionalHeader + 36, alignment, 4);       // file alignment
    put(bytes, optionalHeader + 48, 6, 2);               // subsystem version
    put(bytes, optionalHeader + 56, 2 * resourceRva, 4); // size of image
    put(bytes, optionalHeader + 60, alignment, 4);       // size of headers
    put(bytes, optionalHeader + 68, subsystem, 2);
    // Sixteen directories of 8 bytes after the first 112 bytes make up the 240 of
    // optionalHeaderSize.
    put(bytes, optionalHeader + 108, 16, 4);                  // data directories
    put(bytes, optionalHeader + 112 + 2 * 8, resourceRva, 4); // the resource directory
    put(bytes, optionalHeader + 112 + 2 * 8 + 4, emptyDirectorySize, 4);
    bytes.replace(sectionTable, 5, ".rsrc");
    put(bytes, sectionTable + 8, emptyDirectorySize, 4); // virtual size
    put(bytes, sectionTable + 12, resourceRva, 4);
    put(bytes, sectionTable + 16, alignment, 4);  // raw size
    put(bytes, sectionTable + 20, alignment, 4);  // raw offset
    put(bytes, sectionTable + 36, 0x40000040, 4); // initialized data, read
    return bytes;
}

} // namespace testsupport

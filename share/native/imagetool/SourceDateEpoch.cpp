/*
 * Chooses the time for a build's outputs and puts it on a directory tree. buildTime prefers the
 * environment variable to the clock, and a malformed value raises instead of falling back to the
 * clock. stampTree takes its time as an argument and does not read the variable itself.
 */
#include "SourceDateEpoch.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

#include "ErrorHandling.h"
#include "FileOperations.h"
#include "SysInfo.h"

namespace fs = std::filesystem;

namespace SourceDateEpoch {

namespace {

const tstring variable = L"SOURCE_DATE_EPOCH";
// The last second a four-digit year holds.
constexpr std::int64_t latest = 253402300799;

} // namespace

std::optional<std::int64_t> fromEnvironment() {
    // A variable that is not set gives back whichever default it is asked with.
    const tstring value = SysInfo::getEnvVariable(std::nothrow, variable, L"a");
    // Two different defaults tell an unset variable from one that really holds "a": the latter
    // gives "a" both times, goes on and is refused as no number.
    if (value == L"a" && SysInfo::getEnvVariable(std::nothrow, variable, L"b") == L"b") {
        return std::nullopt;
    }
    // all_of is true for an empty text, hence the separate test. Twelve digits are as many as
    // latest has, and they cannot overflow std::stoll. A sign or a blank is refused as well.
    const bool digits =
        !value.empty() && value.size() <= 12 &&
        std::all_of(value.begin(), value.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
    const std::int64_t seconds = digits ? std::stoll(value) : -1;
    if (!digits || seconds > latest) {
        throw LxError<std::runtime_error>(
            tstrings::TextBuilder()
                << variable << L" is \"" << value
                << L"\", which is no time: give the seconds since 1970-01-01 UTC in decimal "
                   L"digits (git log -1 --format=%ct gives those of the last commit), or unset it",
            THIS_LOCATION);
    }
    return seconds;
}

std::int64_t buildTime() {
    if (const auto epoch = fromEnvironment()) {
        return *epoch;
    }
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void stampTree(const tstring& dir, std::int64_t secondsSince1970) {
    std::error_code error;
    const fs::path root = FileOperations::toFileSystemPath(dir);
    // The paths are collected before any time is set. For a, a\b and a\b\c the reversed order
    // below stamps c, then b, then a.
    tstring_list entries;
    for (fs::recursive_directory_iterator entry(root, error), end; !error && entry != end;
         entry.increment(error)) {
        entries.push_back(FileOperations::fromFileSystemPath(entry->path()));
    }
    // A listing that broke off raises here, before anything is stamped.
    if (error) {
        throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                              << L"Failed to list \"" << dir << L"\" directory: "
                                              << error.message().c_str(),
                                          THIS_LOCATION);
    }
    // The iteration lists a directory before what it holds.
    std::for_each(entries.rbegin(), entries.rend(), [&](const tstring& path) {
        FileOperations::setModificationTime(path, secondsSince1970);
    });
    // The iteration does not list dir itself, and it comes last because it holds all the rest.
    FileOperations::setModificationTime(dir, secondsSince1970);
}

} // namespace SourceDateEpoch

/*
 * Wraps std::filesystem for the launcher's path strings and manages directories named after the
 * process that made them. Such a name carries a hash of the id's owner and the process id, so a
 * later run can read both back and remove what ended processes left behind. The naming and the
 * parsing must therefore change together.
 */
#include "FileOperations.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

#include "ErrorHandling.h"

namespace FileOperations {

void createDirectories(const tstring& dir) {
    std::error_code error;
    std::filesystem::create_directories(toFileSystemPath(dir), error);
    if (error) {
        throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                              << L"Failed to create \"" << dir << L"\" directory: "
                                              << error.message().c_str(),
                                          THIS_LOCATION);
    }
}

// Follows links, so a link whose target is gone reads as missing.
bool exists(const tstring& path) {
    std::error_code error;
    return std::filesystem::exists(toFileSystemPath(path), error);
}

void removeAll(const tstring& path) noexcept {
    std::error_code ignored;
    std::filesystem::remove_all(toFileSystemPath(path), ignored);
}

namespace {

// A short tag of the owner: eight hexadecimal digits of its FNV-1a hash.
tstring ownerTag() {
    std::uint32_t hash = 2166136261U;
    // The cast keeps bytes from 0x80 up from being sign-extended into the hash. The result has to
    // stay the same from run to run, or directories of earlier runs are no longer recognised.
    for (const char c : processIdOwner()) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
    }
    return tstrings::formatPrintf(L"%08x", static_cast<unsigned int>(hash));
}

} // namespace

tstring uniqueDirectoryPrefix(const tstring& prefix) {
    return prefix + ownerTag() + L"-" + std::to_wstring(currentProcessId()) + L"-";
}

void removeUniqueDirectoriesOfEndedProcesses(const tstring& prefix) noexcept {
    namespace fs = std::filesystem;
    try {
        const fs::path prefixPath = toFileSystemPath(prefix);
        const tstring ownPrefix = fromFileSystemPath(prefixPath.filename()) + ownerTag() + L"-";
        std::error_code error;
        for (fs::directory_iterator entry(prefixPath.parent_path(), error), end;
             !error && entry != end; entry.increment(error)) {
            const tstring name = fromFileSystemPath(entry->path().filename());
            if (name.compare(0, ownPrefix.size(), ownPrefix) != 0) {
                continue;
            }
            const tstring rest = name.substr(ownPrefix.size());
            const std::size_t dash = rest.find(L'-');
            // For "1234-7" the dash is at 4 with a digit behind it, so the name passes. At most
            // nine digits before the dash keep stoul within a 32-bit unsigned long, and a missing
            // dash (npos) fails the same test.
            const bool wellFormed = dash > 0 && dash < 10 && dash + 1 < rest.size() &&
                                    rest.find_first_not_of(L"0123456789-") == tstring::npos;
            std::error_code ignored;
            // The status of the entry itself counts, so a link to a directory is left alone; a
            // process that cannot be asked about counts as running.
            if (wellFormed && entry->symlink_status(ignored).type() == fs::file_type::directory &&
                processHasEnded(std::stoul(rest.substr(0, dash)))) {
                removeAll(fromFileSystemPath(entry->path()));
            }
        }
    } catch (const std::exception&) {
        // A clean-up of what others left: what cannot be listed stays.
    }
}

// An absolute name replaces the directory instead of being appended, as operator/ does.
tstring nativePath(const tstring& dir, const tstring& name) {
    return fromFileSystemPath(toFileSystemPath(dir) / toFileSystemPath(name));
}

} // namespace FileOperations

/*
 * Implements the file operations on Windows, mostly as single system calls whose failure is raised
 * as a SysError naming the paths. The process queries at the end raise no system error: they tell
 * which machine and process an ID belongs to and whether that process still runs.
 */
#include "FileOperations.h"

#include <windows.h>

#include <string>

#include "ErrorHandling.h"
#include "Interruption.h"
#include "UniqueHandle.h"
#include "WinErrorHandling.h"

namespace FileOperations {

std::filesystem::path toFileSystemPath(const tstring& path) {
    return std::filesystem::path(path);
}

tstring fromFileSystemPath(const std::filesystem::path& path) {
    return path.wstring();
}

void copyFile(const tstring& source, const tstring& target) {
    // FALSE lets the copy overwrite an existing target.
    if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) {
        throw lastSysError(THIS_LOCATION, functionAddress(&CopyFileW), L"Failed to copy \"", source,
                           L"\" to \"", target, L"\"");
    }
    Interruption::checkpoint();
}

void moveFile(const tstring& source, const tstring& target, Existing existing) {
    // Without the flag an existing target makes the move fail. Copying is not allowed as a
    // substitute, so a file cannot move to another volume.
    const DWORD flags = existing == Existing::Replace ? MOVEFILE_REPLACE_EXISTING : 0;
    if (!MoveFileExW(source.c_str(), target.c_str(), flags)) {
        throw lastSysError(THIS_LOCATION, functionAddress(&MoveFileExW), L"Failed to move \"",
                           source, L"\" to \"", target, L"\"");
    }
}

tstring createUniqueDirectory(const tstring& prefix) {
    const tstring processPrefix = uniqueDirectoryPrefix(prefix);
    // Creating the directory is itself the test, so two processes cannot both obtain the same one.
    // If the name ending in 0 is taken, the one ending in 1 is tried; an error other than an
    // existing name ends the loop.
    for (unsigned attempt = 0;; ++attempt) {
        const tstring candidate = processPrefix + std::to_wstring(attempt);
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            return candidate;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            throw lastSysError(THIS_LOCATION, functionAddress(&CreateDirectoryW),
                               L"Failed to create \"", candidate, L"\" directory");
        }
    }
}

void setModificationTime(const tstring& path, std::int64_t secondsSince1970) {
    // FILETIME counts 100-nanosecond intervals since 1601-01-01.
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(secondsSince1970) + 11644473600ULL) * 10000000ULL;
    // The low half goes first: 0 seconds gives 116444736000000000 ticks, split into 0xD53E8000 and
    // 0x019DB1DE. Negative seconds also work back to 1601, as the unsigned sum wraps to the right
    // value.
    const FILETIME time = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    // Backup semantics are required to open a directory; the reparse flag opens a link itself, not
    // its target.
    const OwnedHandle file(
        CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        throw lastSysError(THIS_LOCATION, functionAddress(&CreateFileW), L"Failed to open \"", path,
                           L"\" to set its time");
    }
    // The null arguments leave the creation and last-access times as they are.
    if (!SetFileTime(file.get(), nullptr, nullptr, &time)) {
        throw lastSysError(THIS_LOCATION, functionAddress(&SetFileTime),
                           L"Failed to set the time of \"", path, L"\"");
    }
}

std::string processIdOwner() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    GetComputerNameW(name, &size);
    return tstrings::toUtf8(name);
}

unsigned long currentProcessId() noexcept {
    return GetCurrentProcessId();
}

// An ID that no process has is reported as an invalid parameter. Other failures, such as denied
// access, count as still running.
bool processHasEnded(unsigned long processId) noexcept {
    const OwnedHandle process(OpenProcess(SYNCHRONIZE, FALSE, processId));
    if (!process) {
        return GetLastError() == ERROR_INVALID_PARAMETER;
    }
    // An ended process can still be opened while others hold handles to it; its handle is then
    // signalled, and the zero timeout tells without waiting.
    return WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
}

} // namespace FileOperations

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
    if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) {
        throw lastSysError(THIS_LOCATION, functionAddress(&CopyFileW), L"Failed to copy \"", source,
                           L"\" to \"", target, L"\"");
    }
    Interruption::checkpoint();
}

void moveFile(const tstring& source, const tstring& target, Existing existing) {
    const DWORD flags = existing == Existing::Replace ? MOVEFILE_REPLACE_EXISTING : 0;
    if (!MoveFileExW(source.c_str(), target.c_str(), flags)) {
        throw lastSysError(THIS_LOCATION, functionAddress(&MoveFileExW), L"Failed to move \"",
                           source, L"\" to \"", target, L"\"");
    }
}

tstring createUniqueDirectory(const tstring& prefix) {
    const tstring processPrefix = uniqueDirectoryPrefix(prefix);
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

std::string processIdOwner() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    GetComputerNameW(name, &size);
    return tstrings::toUtf8(name);
}

unsigned long currentProcessId() noexcept {
    return GetCurrentProcessId();
}

bool processHasEnded(unsigned long processId) noexcept {
    const OwnedHandle process(OpenProcess(SYNCHRONIZE, FALSE, processId));
    if (!process) {
        return GetLastError() == ERROR_INVALID_PARAMETER;
    }
    return WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
}

} // namespace FileOperations

#include "FileUtils.h"

#include <windows.h>

#include <share.h>

#include <optional>

#include "ErrorHandling.h"
#include "UniqueResource.h"
#include "WinErrorHandling.h"

namespace FileUtils {

namespace {

// Asks a path function that writes into a buffer and answers with the length it
// wrote, or with the size it needs when the buffer is too small; grows the buffer
// until the answer fits. Nothing when the function fails (answers 0).
template <typename PathFunction>
std::optional<tstring> queryPath(const PathFunction& query) {
    tstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = query(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return std::nullopt;
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(length);
    }
}

std::optional<tstring> fullPath(const tstring& path) {
    return queryPath([&path](wchar_t* buffer, DWORD size) {
        return GetFullPathNameW(path.c_str(), size, buffer, nullptr);
    });
}

// Absolute paths of MAX_PATH characters and more reach the file system whole only
// in the extended form ("\\?\C:\..." or "\\?\UNC\server\..."), which takes no "."
// or ".." and no slashes: it is made from the full path.
tstring withLongPathPrefix(const tstring& path) {
    if (path.size() < MAX_PATH || tstrings::startsWith(path, L"\\\\?\\")) {
        return path;
    }
    const std::optional<tstring> full = fullPath(path);
    if (!full) {
        return path;
    }
    if (tstrings::startsWith(*full, L"\\\\")) {
        return L"\\\\?\\UNC\\" + full->substr(2);
    }
    return L"\\\\?\\" + *full;
}

} // namespace

bool pathExists(const tstring& path) {
    return GetFileAttributesW(withLongPathPrefix(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

UniqueStream openForReading(const tstring& path) {
    return UniqueStream(_wfsopen(path.c_str(), L"rb", _SH_DENYNO));
}

tstring toAbsolutePath(const tstring& path) {
    if (path.empty()) {
        const UniqueMallocMemory<wchar_t> currentDir(_wgetcwd(nullptr, 0));
        if (!currentDir) {
            throw LxError<std::runtime_error>("_tgetcwd() failed", THIS_LOCATION);
        }
        if (*currentDir.get() == L'\0') {
            throw LxError<std::runtime_error>("_tgetcwd() returned empty string", THIS_LOCATION);
        }
        return currentDir.get();
    }
    const std::optional<tstring> absolute = fullPath(path);
    if (!absolute) {
        throw lastSysError(THIS_LOCATION, functionAddress(&GetFullPathNameW), L"GetFullPathName(",
                           path, L") failed");
    }
    return *absolute;
}

tstring toShortPath(const tstring& path) {
    return queryPath([&path](wchar_t* buffer, DWORD size) {
               return GetShortPathNameW(path.c_str(), buffer, size);
           })
        .value_or(tstring());
}

} // namespace FileUtils

#include "FileUtils.h"

#include <windows.h>

#include <cstdlib>
#include <memory>

#include "ErrorHandling.h"

namespace FileUtils {

namespace {

struct RuntimeMemoryReleaser {
    void operator()(wchar_t* text) const { std::free(text); }
};
using RuntimeText = std::unique_ptr<wchar_t, RuntimeMemoryReleaser>;

} // namespace

bool pathExists(const tstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

tstring toAbsolutePath(const tstring& path) {
    if (path.empty()) {
        const RuntimeText currentDir(_wgetcwd(nullptr, 0));
        if (!currentDir) {
            throw LxError<std::runtime_error>("_tgetcwd() failed", THIS_LOCATION);
        }
        if (*currentDir == L'\0') {
            throw LxError<std::runtime_error>("_tgetcwd() returned empty string", THIS_LOCATION);
        }
        return currentDir.get();
    }
    const RuntimeText absolute(_wfullpath(nullptr, path.c_str(), 0));
    if (!absolute) {
        throw LxError<std::runtime_error>(
            tstrings::TextBuilder() << L"_tfullpath(" << path << L") failed", THIS_LOCATION);
    }
    return absolute.get();
}

} // namespace FileUtils

#include "FileUtils.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "ErrorHandling.h"
#include "HostPath.h"

namespace FileUtils {

bool pathExists(const tstring& path) {
    struct stat status {};
    return !path.empty() && ::stat(hostPath(path).c_str(), &status) == 0;
}

UniqueStream openForReading(const tstring& path) {
    UniqueStream file(std::fopen(hostPath(path).c_str(), "rb"));
    // The host opens a directory for reading too; Windows refuses it.
    struct stat status {};
    if (file && ::fstat(fileno(file.get()), &status) == 0 && S_ISDIR(status.st_mode)) {
        file.reset();
        errno = EISDIR;
    }
    return file;
}

tstring toAbsolutePath(const tstring& path) {
    std::error_code error;
    if (path.empty()) {
        const std::filesystem::path currentDir = std::filesystem::current_path(error);
        if (error) {
            throw LxError<std::runtime_error>("getcwd() failed", THIS_LOCATION);
        }
        return tstrings::fromUtf8(currentDir.native());
    }
    // "." and ".." resolved in the text, as Windows resolves them; the path need not exist.
    const std::filesystem::path absolute = std::filesystem::absolute(hostPath(path), error);
    if (error) {
        throw LxError<std::runtime_error>(
            tstrings::TextBuilder() << L"absolute(" << path << L") failed", THIS_LOCATION);
    }
    return tstrings::fromUtf8(absolute.lexically_normal().native());
}

// The host's file systems have no short names: an existing path is its own short form.
tstring toShortPath(const tstring& path) {
    return pathExists(path) ? path : tstring();
}

} // namespace FileUtils

#include "FileOperations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

#include "ErrorHandling.h"
#include "HostPath.h"

namespace fs = std::filesystem;

namespace FileOperations {

namespace {

[[noreturn]] void raiseFailure(const tstring& what, const tstring& source, const tstring& target,
                               const std::error_code& error) {
    throw LxError<std::runtime_error>(tstrings::TextBuilder() << L"Failed to " << what << L" \""
                                                              << source << L"\" to \"" << target
                                                              << L"\": " << error.message().c_str(),
                                      THIS_LOCATION);
}

} // namespace

std::filesystem::path toFileSystemPath(const tstring& path) {
    return std::filesystem::path(hostPath(path));
}

tstring fromFileSystemPath(const std::filesystem::path& path) {
    return tstrings::fromUtf8(path.native());
}

void copyFile(const tstring& source, const tstring& target) {
    std::error_code error;
    fs::copy_file(toFileSystemPath(source), toFileSystemPath(target),
                  fs::copy_options::overwrite_existing, error);
    if (error) {
        raiseFailure(L"copy", source, target, error);
    }
}

void moveFile(const tstring& source, const tstring& target, Existing existing) {
    std::error_code error;
    // A rename replaces what it finds, an empty directory too; a target that is there
    // must stay, as on Windows.
    if (existing == Existing::Keep &&
        fs::symlink_status(toFileSystemPath(target), error).type() != fs::file_type::not_found) {
        raiseFailure(L"move", source, target, std::make_error_code(std::errc::file_exists));
    }
    error.clear();
    fs::rename(toFileSystemPath(source), toFileSystemPath(target), error);
    if (error) {
        raiseFailure(L"move", source, target, error);
    }
}

tstring createUniqueDirectory(const tstring& prefix) {
    const tstring processPrefix = prefix + std::to_wstring(::getpid()) + L"-";
    for (unsigned attempt = 0;; ++attempt) {
        tstring candidate = processPrefix + std::to_wstring(attempt);
        if (::mkdir(hostPath(candidate).c_str(), 0777) == 0) {
            return candidate;
        }
        if (errno != EEXIST) {
            throw LxError<std::runtime_error>(
                tstrings::TextBuilder() << L"Failed to create \"" << candidate << L"\" directory: "
                                        << lastRuntimeErrorText().c_str(),
                THIS_LOCATION);
        }
    }
}

} // namespace FileOperations

#include "FileBytes.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "ErrorHandling.h"
#include "FileOperations.h"

namespace FileBytes {

namespace {

// Why an access failed: a directory where a file is needed says so (a stream opens a
// directory on Linux and fails only when it reads), anything else as the system says.
[[noreturn]] void raiseFailure(const wchar_t* what, const tstring& path, int error) {
    std::error_code ignored;
    const std::string reason =
        std::filesystem::is_directory(FileOperations::toFileSystemPath(path), ignored)
            ? "it is a directory"
            : std::strerror(error != 0 ? error : EIO);
    throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                          << L"Failed to " << what << L" \"" << path << L"\" file: "
                                          << reason.c_str(),
                                      THIS_LOCATION);
}

} // namespace

std::string read(const tstring& path) {
    std::error_code ignored;
    if (std::filesystem::is_directory(FileOperations::toFileSystemPath(path), ignored)) {
        raiseFailure(L"read", path, EISDIR);
    }
    errno = 0;
    std::ifstream in(FileOperations::toFileSystemPath(path), std::ios::binary);
    std::string bytes;
    if (in) {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (!in.is_open() || in.bad()) {
        raiseFailure(L"read", path, errno);
    }
    return bytes;
}

void write(const tstring& path, const std::string& bytes) {
    errno = 0;
    std::ofstream out(FileOperations::toFileSystemPath(path), std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (!out) {
        raiseFailure(L"write", path, errno);
    }
}

} // namespace FileBytes

#include "FileOperations.h"

#include <stdexcept>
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

bool exists(const tstring& path) {
    std::error_code error;
    return std::filesystem::exists(toFileSystemPath(path), error);
}

void removeAll(const tstring& path) noexcept {
    std::error_code ignored;
    std::filesystem::remove_all(toFileSystemPath(path), ignored);
}

tstring nativePath(const tstring& dir, const tstring& name) {
    return fromFileSystemPath(toFileSystemPath(dir) / toFileSystemPath(name));
}

} // namespace FileOperations

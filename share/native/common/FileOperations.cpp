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

void removeUniqueDirectoriesOfEndedProcesses(const tstring& prefix) noexcept {
    namespace fs = std::filesystem;
    const fs::path prefixPath = toFileSystemPath(prefix);
    const tstring namePrefix = fromFileSystemPath(prefixPath.filename());
    std::error_code error;
    for (fs::directory_iterator entry(prefixPath.parent_path(), error), end; !error && entry != end;
         entry.increment(error)) {
        const tstring name = fromFileSystemPath(entry->path().filename());
        if (name.size() <= namePrefix.size() ||
            name.compare(0, namePrefix.size(), namePrefix) != 0) {
            continue;
        }
        const tstring rest = name.substr(namePrefix.size());
        const std::size_t dash = rest.find(L'-');
        const bool wellFormed = dash > 0 && dash != tstring::npos && dash < 10 &&
                                rest.find_first_not_of(L"0123456789-") == tstring::npos;
        std::error_code ignored;
        if (wellFormed && entry->symlink_status(ignored).type() == fs::file_type::directory &&
            processHasEnded(std::stoul(rest.substr(0, dash)))) {
            removeAll(fromFileSystemPath(entry->path()));
        }
    }
}

tstring nativePath(const tstring& dir, const tstring& name) {
    return fromFileSystemPath(toFileSystemPath(dir) / toFileSystemPath(name));
}

} // namespace FileOperations

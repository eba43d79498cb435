#include "StagingDirectory.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "ErrorHandling.h"
#include "FileOperations.h"

namespace fs = std::filesystem;

namespace {

const tstring stagingPrefix = L".stovel-staging-";

} // namespace

StagingDirectory::StagingDirectory(const tstring& parent) {
    std::vector<fs::path> missing;
    std::error_code error;
    for (fs::path dir = FileOperations::toFileSystemPath(parent);
         !dir.empty() && fs::symlink_status(dir, error).type() == fs::file_type::not_found;
         dir = dir.parent_path()) {
        missing.insert(missing.begin(), dir);
        if (dir == dir.parent_path()) {
            break;
        }
    }
    // One by one, so that each made is known and one that another process made meanwhile
    // is not taken for ours.
    for (const fs::path& dir : missing) {
        const tstring name = FileOperations::fromFileSystemPath(dir);
        if (fs::create_directory(dir, error)) {
            created.parents.push_back(name);
        } else if (error) {
            // Says why, as every other directory the tool fails to create.
            FileOperations::createDirectories(name);
        }
    }
    const tstring prefix = FileOperations::nativePath(parent, stagingPrefix);
    FileOperations::removeUniqueDirectoriesOfEndedProcesses(prefix);
    created.staging = FileOperations::createUniqueDirectory(prefix);
}

StagingDirectory::CreatedDirectories::~CreatedDirectories() {
    if (!staging.empty()) {
        FileOperations::removeAll(staging);
    }
    for (auto dir = parents.rbegin(); dir != parents.rend(); ++dir) {
        std::error_code ignored;
        fs::remove(FileOperations::toFileSystemPath(*dir), ignored);
    }
}

#include "StagingDirectory.h"

#include "FileOperations.h"
#include "FileUtils.h"

StagingDirectory::StagingDirectory(const tstring& parent, const tstring& name) {
    for (tstring dir = parent; !dir.empty() && !FileOperations::exists(dir);
         dir = FileUtils::dirname(dir)) {
        created.topmostParent = dir;
    }
    FileOperations::createDirectories(parent);
    created.staging = FileOperations::createUniqueDirectory(
        FileOperations::nativePath(parent, L"." + name + L".partial-"));
}

StagingDirectory::CreatedDirectories::~CreatedDirectories() {
    for (const tstring& dir : {staging, topmostParent}) {
        if (!dir.empty()) {
            FileOperations::removeAll(dir);
        }
    }
}

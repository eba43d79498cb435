#include "FileOperations.h"

namespace FileOperations {

tstring nativePath(const tstring& dir, const tstring& name) {
    return fromFileSystemPath(toFileSystemPath(dir) / toFileSystemPath(name));
}

} // namespace FileOperations

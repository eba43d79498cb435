#pragma once

#include "tstrings.h"

// Windows paths taken apart at backslashes and slashes, joined with a backslash.
namespace FileUtils {

tstring basename(const tstring& path);
tstring dirname(const tstring& path);
tstring stripTrailingSeparators(const tstring& path);
tstring joinPath(const tstring& a, const tstring& b);
tstring withoutExtension(const tstring& name);

// A file or a directory of that path exists; any failure reads as false.
bool pathExists(const tstring& path);
tstring toAbsolutePath(const tstring& path);

class PathBuilder {
public:
    PathBuilder& operator<<(const tstring& component) {
        path = joinPath(path, component);
        return *this;
    }
    operator tstring() const { return path; }

private:
    tstring path;
};

} // namespace FileUtils

#pragma once

#include "UniqueResource.h"
#include "tstrings.h"

// Windows paths taken apart at backslashes and slashes, joined with a backslash.
namespace FileUtils {

tstring basename(const tstring& path);
// The same for narrow text, as a pointer into it: raises and allocates nothing, for
// source file names in messages and for code that must not raise.
const char* basename(const char* path) noexcept;
tstring dirname(const tstring& path);
tstring stripTrailingSeparators(const tstring& path);
tstring joinPath(const tstring& a, const tstring& b);
tstring withoutExtension(const tstring& name);
// Neither on a drive ("C:...") nor from a root or a server ("\...", "\\server\...").
bool isRelativePath(const tstring& path);

// The entries of a search path such as "PATH": split at each ";" outside double
// quotes, the quotes themselves dropped, as Windows reads the variable.
tstring_list searchPathEntries(const tstring& searchPath);
// A directory written as an entry of a search path: in double quotes when it holds
// a ";", as it is otherwise.
tstring searchPathEntry(const tstring& dir);

// A file or a directory of that path exists; any failure reads as false.
bool pathExists(const tstring& path);
// The file opened for reading its bytes as they are (binary mode), without keeping
// other processes from reading or writing it; empty when it cannot be
// opened, with errno telling why.
UniqueStream openForReading(const tstring& path);
// Resolved against the current directory; paths of any length.
tstring toAbsolutePath(const tstring& path);
// The short (8.3) form of an existing path, which uses only characters the system
// keeps for short names; the empty string when the path does not exist. A path
// without short names on its volume comes back as it is.
tstring toShortPath(const tstring& path);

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

#include "PackageFile.h"

#include <string_view>

#include "FileUtils.h"
#include "Log.h"
#include "TextFileReader.h"

PackageFile PackageFile::loadFromAppDir(const tstring& appDir) {
    const tstring path = FileUtils::joinPath(appDir, L".package");
    if (!FileUtils::pathExists(path)) {
        return PackageFile(tstring());
    }
    logTrace(THIS_LOCATION, L"Read \"", path, L"\" package file");

    TextFileReader reader(path);
    reader.requireReadable(path, THIS_LOCATION);
    std::string_view line;
    const bool hasFirstLine = reader.readLine(line);
    // Saved in the ANSI code page, the name reads as the user meant it.
    const tstring name = hasFirstLine ? tstrings::fromUtf8OrAnsiCodePage(line) : tstring();
    // The name is the first line, but the file is one of the launcher's text files as
    // a whole: one that holds a NUL byte anywhere is refused.
    while (reader.readLine(line)) {
    }
    reader.requireReadable(path, THIS_LOCATION);
    if (!hasFirstLine) {
        return PackageFile(tstring());
    }
    logTrace(THIS_LOCATION, L"Package name is [", name, L"]");
    return PackageFile(name);
}

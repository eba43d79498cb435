#include "PackageFile.h"

#include <stdexcept>
#include <string_view>

#include "ErrorHandling.h"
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
    tstrings::TextBuilder whyUnreadable;
    if (reader.describeWhyUnreadable(whyUnreadable, path)) {
        throw LxError<std::runtime_error>(whyUnreadable, THIS_LOCATION);
    }
    std::string_view firstLine;
    if (!reader.readLine(firstLine)) {
        return PackageFile(tstring());
    }
    const tstring name = tstrings::fromUtf8(firstLine);
    logTrace(THIS_LOCATION, L"Package name is [", name, L"]");
    return PackageFile(name);
}

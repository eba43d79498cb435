#include "PackageFile.h"

#include <stdexcept>
#include <string>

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
    if (!reader.isOpen()) {
        tstrings::TextBuilder message;
        throw LxError<std::runtime_error>(TextFileReader::describeOpeningError(message, path),
                                          THIS_LOCATION);
    }
    std::string firstLine;
    if (!reader.readLine(firstLine)) {
        return PackageFile(tstring());
    }
    const tstring name = tstrings::fromUtf8(firstLine);
    logTrace(THIS_LOCATION, L"Package name is [", name, L"]");
    return PackageFile(name);
}

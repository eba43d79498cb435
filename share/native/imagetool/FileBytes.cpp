#include "FileBytes.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "ErrorHandling.h"
#include "FileOperations.h"

namespace FileBytes {

std::string read(const tstring& path) {
    std::ifstream in(FileOperations::toFileSystemPath(path), std::ios::binary);
    std::string bytes;
    if (in) {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (!in.is_open() || in.bad()) {
        throw LxError<std::runtime_error>(
            tstrings::TextBuilder() << L"Failed to read \"" << path << L"\" file", THIS_LOCATION);
    }
    return bytes;
}

void write(const tstring& path, const std::string& bytes) {
    std::ofstream out(FileOperations::toFileSystemPath(path), std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (!out) {
        throw LxError<std::runtime_error>(
            tstrings::TextBuilder() << L"Failed to write \"" << path << L"\" file", THIS_LOCATION);
    }
}

} // namespace FileBytes

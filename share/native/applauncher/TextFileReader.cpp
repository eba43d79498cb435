#include "TextFileReader.h"

#include <share.h>

#include "ErrorHandling.h"

TextFileReader::TextFileReader(const tstring& path)
    : file(_wfsopen(path.c_str(), L"rt", _SH_DENYNO)) {}

bool TextFileReader::readLine(std::string& line) {
    line.clear();
    int c = std::getc(file.get());
    if (c == EOF) {
        return false;
    }
    while (c != EOF && c != '\n') {
        line.push_back(static_cast<char>(c));
        c = std::getc(file.get());
    }
    return true;
}

bool TextFileReader::reachedEnd() const {
    return std::feof(file.get()) != 0 && std::ferror(file.get()) == 0;
}

tstrings::TextBuilder& TextFileReader::describeOpeningError(tstrings::TextBuilder& message,
                                                           const tstring& path) {
    return message << L"Error opening \"" << path << L"\" file: "
                   << tstrings::fromUtf8(lastRuntimeErrorText());
}

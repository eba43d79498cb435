#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "UniqueResource.h"
#include "tstrings.h"

// Reads the launcher's own text files line by line in the platform's text mode:
// CR LF reads as LF, a CR on its own stays, and a Ctrl-Z byte ends the input. A
// UTF-8 byte-order mark at the start of the file is skipped. The file is read in
// large blocks and split where it lies; only a line that spans two blocks is
// copied. The file is opened without keeping other processes from reading or
// writing it.
class TextFileReader {
public:
    static constexpr std::size_t defaultBlockSize = std::size_t{64} * 1024;

    explicit TextFileReader(const tstring& path, std::size_t blockSize = defaultBlockSize);

    // False when the file could not be opened; errno then tells why.
    bool isOpen() const { return static_cast<bool>(file); }

    // Whether the file cannot be read as the launcher's text: it could not be
    // opened ("Error opening \"<path>\" file: " and the runtime library's reason),
    // or it begins with a UTF-16 byte-order mark of either byte order, so that its
    // lines would read as garbage ("Failed to read \"<path>\" file: it is saved as
    // UTF-16; save it as UTF-8"). The message then tells why.
    bool describeWhyUnreadable(tstrings::TextBuilder& message, const tstring& path) const;

    // The bytes up to the next LF, without it; the view stays valid until the next
    // call. False when no byte is left to read: at the end of the input or after a
    // read error.
    bool readLine(std::string_view& line);

    // After readLine returned false: whether the input ended rather than failed.
    bool reachedEnd() const { return inputEnded && !failed; }

private:
    void skipByteOrderMark();
    // Reads the next block; false when the input has no more bytes.
    bool readBlock();

    UniqueStream file;
    std::vector<char> block;
    std::size_t next = 0;
    std::size_t filled = 0;
    // The beginning of a line that the current block continues.
    std::string spanning;
    bool inputEnded = false;
    bool failed = false;
    bool utf16 = false;
};

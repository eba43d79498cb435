#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "SourceLocation.h"
#include "UniqueResource.h"
#include "tstrings.h"

// Reads the launcher's own text files line by line in the platform's text mode:
// CR LF reads as LF, a CR on its own stays, and a Ctrl-Z byte ends the input. A
// UTF-8 byte-order mark at the start of the file is skipped. The file is read in
// large blocks and split where it lies; only a line that spans two blocks is
// copied. The file is opened without keeping other processes from reading or
// writing it.
//
// No text of the launcher holds a NUL byte: a line that holds one ends the reading,
// so that no value cut short at it (a path that names another file than the one
// written) ever reaches the launch.
class TextFileReader {
public:
    static constexpr std::size_t defaultBlockSize = std::size_t{64} * 1024;

    explicit TextFileReader(const tstring& path, std::size_t blockSize = defaultBlockSize);

    // False when the file could not be opened; errno then tells why.
    bool isOpen() const { return static_cast<bool>(file); }

    // Raises the launcher's runtime error, at the location given, when the file cannot
    // be read as the launcher's text, with the message that tells why:
    // - it could not be opened: "Error opening \"<path>\" file: " and the runtime
    //   library's reason;
    // - it is saved as UTF-16, so that its lines would read as garbage: "Failed to read
    //   \"<path>\" file: it is saved as UTF-16; save it as UTF-8" when it begins with a
    //   byte-order mark of either byte order, "...: it looks saved as UTF-16 without a
    //   byte-order mark; save it as UTF-8" when its first bytes are NULs and characters
    //   in turn;
    // - a line read holds a NUL byte: "Failed to read \"<path>\" file: line <n> holds a
    //   NUL byte, which no text may hold";
    // - reading failed before the end: "Failed to read \"<path>\" file up to the end: "
    //   and the runtime library's reason.
    // Before the first readLine only the first two can be known; after readLine
    // returned false, the file passes only when it was read to its end.
    void requireReadable(const tstring& path, const SourceLocation& location) const;

    // The bytes up to the next LF, without it; the view stays valid until the next
    // call. False when no line is left to read: at the end of the input, after a read
    // error, at a line that holds a NUL byte (which is not given), and for a file
    // saved as UTF-16.
    bool readLine(std::string_view& line);

    // The number of the last line read or refused, the first being 1; blank lines
    // count.
    std::size_t lineNumber() const { return lines; }

    // After readLine returned false: whether the input ended rather than failed.
    bool reachedEnd() const { return inputEnded && !failed && !lineWithNul; }

private:
    enum class Utf16 { no, withByteOrderMark, withoutByteOrderMark };

    // Skips a UTF-8 byte-order mark and tells UTF-16 by the first bytes.
    void readStart();
    // Reads the next block; false when the input has no more bytes.
    bool readBlock();
    bool readNextLine(std::string_view& line);

    UniqueStream file;
    std::vector<char> block;
    std::size_t next = 0;
    std::size_t filled = 0;
    // The beginning of a line that the current block continues.
    std::string spanning;
    std::size_t lines = 0;
    bool inputEnded = false;
    bool failed = false;
    bool lineWithNul = false;
    Utf16 utf16 = Utf16::no;
};

#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "tstrings.h"

// Reads the launcher's own text files line by line in the platform's text mode:
// CR LF reads as LF, a CR on its own stays, and a Ctrl-Z byte ends the input.
// The file is opened without keeping other processes from reading or writing it.
class TextFileReader {
public:
    explicit TextFileReader(const tstring& path);

    // False when the file could not be opened; errno then tells why.
    bool isOpen() const { return file != nullptr; }

    // "Error opening \"<path>\" file: " and the runtime library's reason, for a
    // reader that is not open.
    static tstrings::TextBuilder& describeOpeningError(tstrings::TextBuilder& message,
                                                       const tstring& path);

    // The bytes up to the next LF, without it. False when no byte is left to read:
    // at the end of the input or after a read error.
    bool readLine(std::string& line);

    // After readLine returned false: whether the input ended rather than failed.
    bool reachedEnd() const;

private:
    struct FileCloser {
        void operator()(std::FILE* stream) const { std::fclose(stream); }
    };

    std::unique_ptr<std::FILE, FileCloser> file;
};

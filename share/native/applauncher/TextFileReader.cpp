#include "TextFileReader.h"

#include <cstring>

#include "ErrorHandling.h"
#include "FileUtils.h"

namespace {

constexpr char ctrlZ = '\x1A';

// Text mode reads the CR of a CR LF pair as nothing.
std::string_view withoutCrOfLineEnd(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

bool startsWith(const unsigned char* bytes, std::size_t count, std::string_view mark) {
    return count >= mark.size() && std::memcmp(bytes, mark.data(), mark.size()) == 0;
}

} // namespace

TextFileReader::TextFileReader(const tstring& path, std::size_t blockSize)
    : file(FileUtils::openForReading(path)), block(blockSize) {
    if (file) {
        skipByteOrderMark();
    }
}

void TextFileReader::skipByteOrderMark() {
    unsigned char start[3];
    const std::size_t count = std::fread(start, 1, sizeof start, file.get());
    utf16 = startsWith(start, count, "\xFF\xFE") || startsWith(start, count, "\xFE\xFF");
    const long markLength = startsWith(start, count, "\xEF\xBB\xBF") ? 3 : 0;
    if (std::ferror(file.get()) || std::fseek(file.get(), markLength, SEEK_SET) != 0) {
        failed = true;
    }
}

bool TextFileReader::readBlock() {
    next = 0;
    filled = 0;
    if (inputEnded || failed) {
        return false;
    }
    filled = std::fread(block.data(), 1, block.size(), file.get());
    if (filled < block.size()) {
        failed = std::ferror(file.get()) != 0;
        inputEnded = !failed;
    }
    if (const void* end = std::memchr(block.data(), ctrlZ, filled)) {
        filled = static_cast<std::size_t>(static_cast<const char*>(end) - block.data());
        inputEnded = true;
    }
    return filled > 0;
}

bool TextFileReader::readLine(std::string_view& line) {
    spanning.clear();
    bool lineStarted = false;
    for (;;) {
        if (next == filled && !readBlock()) {
            line = spanning;
            return lineStarted;
        }
        const char* const begin = block.data() + next;
        const std::size_t available = filled - next;
        const char* const lf = static_cast<const char*>(std::memchr(begin, '\n', available));
        if (!lf) {
            spanning.append(begin, available);
            next = filled;
            lineStarted = true;
            continue;
        }
        next += static_cast<std::size_t>(lf - begin) + 1;
        if (!lineStarted) {
            line =
                withoutCrOfLineEnd(std::string_view(begin, static_cast<std::size_t>(lf - begin)));
            return true;
        }
        spanning.append(begin, lf);
        line = withoutCrOfLineEnd(spanning);
        return true;
    }
}

bool TextFileReader::describeWhyUnreadable(tstrings::TextBuilder& message,
                                           const tstring& path) const {
    if (!isOpen()) {
        message << L"Error opening \"" << path << L"\" file: "
                << tstrings::fromUtf8(lastRuntimeErrorText());
        return true;
    }
    if (utf16) {
        message << L"Failed to read \"" << path
                << L"\" file: it is saved as UTF-16; save it as UTF-8";
        return true;
    }
    return false;
}

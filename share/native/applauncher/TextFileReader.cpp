/*
 * Splits a file into lines out of one reusable block, copying just the lines that run on into
 * another block. The constructor checks the first bytes for the encoding and puts the stream back
 * at the start of the text; readLine then takes lines from readNextLine, which refills through
 * readBlock. Trouble is kept in flags rather than raised, and requireReadable turns the flags into
 * an error, so callers ask it before the first line and again after the last.
 */
#include "TextFileReader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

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

bool startsWith(std::string_view bytes, std::string_view mark) {
    return bytes.substr(0, mark.size()) == mark;
}

// How much of the file's start tells UTF-16 without a byte-order mark.
constexpr std::size_t utf16SampleSize = 64;

// What every configuration and package file begins with ("[Application]", a comment,
// a package name) is ASCII, which UTF-16 writes as the character and a NUL, the NUL
// on the same side of every pair. So: NULs on one side of the pairs only, in half of
// them at least (room for letters outside ASCII).
bool looksLikeUtf16(std::string_view start) {
    std::size_t nulsFirst = 0;
    std::size_t nulsSecond = 0;
    const std::size_t pairs = start.size() / 2;
    for (std::size_t pair = 0; pair < pairs; ++pair) {
        nulsFirst += start[2 * pair] == '\0' ? 1 : 0;
        nulsSecond += start[2 * pair + 1] == '\0' ? 1 : 0;
    }
    // A full sample of 64 bytes has 32 pairs, so it takes at least 16 NULs on one side and none on
    // the other. The tests for more than zero keep an empty sample, with its 0 pairs, from
    // passing.
    return (nulsFirst == 0 && 2 * nulsSecond >= pairs && nulsSecond > 0) ||
           (nulsSecond == 0 && 2 * nulsFirst >= pairs && nulsFirst > 0);
}

} // namespace

TextFileReader::TextFileReader(const tstring& path, std::size_t blockSize)
    : file(FileUtils::openForReading(path)), block(blockSize) {
    if (file) {
        readStart();
    }
}

void TextFileReader::readStart() {
    char bytes[3 + utf16SampleSize];
    const std::size_t count = std::fread(bytes, 1, sizeof bytes, file.get());
    std::string_view start(bytes, count);
    const std::string_view utf8Mark = "\xEF\xBB\xBF";
    const long markLength = startsWith(start, utf8Mark) ? static_cast<long>(utf8Mark.size()) : 0;
    if (startsWith(start, "\xFF\xFE") || startsWith(start, "\xFE\xFF")) {
        utf16 = Utf16::withByteOrderMark;
    } else {
        // The text, as far as the sample and the input go.
        start.remove_prefix(static_cast<std::size_t>(markLength));
        // Bytes behind a Ctrl-Z are not text and must not sway the guess; without a Ctrl-Z, find
        // gives npos and min picks the sample size.
        if (looksLikeUtf16(start.substr(0, std::min(start.find(ctrlZ), utf16SampleSize)))) {
            utf16 = Utf16::withoutByteOrderMark;
        }
    }
    // The first block must hold the sampled bytes again, so go back to just behind the mark. The
    // seek also clears the end-of-file state that a short file leaves.
    if (std::ferror(file.get()) || std::fseek(file.get(), markLength, SEEK_SET) != 0) {
        failed = true;
    }
}

bool TextFileReader::readBlock() {
    // With both at 0, a refill that fails leaves next == filled, so a later call comes back here
    // and gets false again.
    next = 0;
    filled = 0;
    if (inputEnded || failed) {
        return false;
    }
    filled = std::fread(block.data(), 1, block.size(), file.get());
    // A short count means an error or the end, and ferror tells which; bytes that came before an
    // error are still handed out.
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
    if (utf16 != Utf16::no || lineWithNul || !readNextLine(line)) {
        return false;
    }
    // Counted before the NUL check, so that requireReadable names the refused line.
    ++lines;
    lineWithNul = std::memchr(line.data(), '\0', line.size()) != nullptr;
    return !lineWithNul;
}

bool TextFileReader::readNextLine(std::string_view& line) {
    spanning.clear();
    bool lineStarted = false;
    for (;;) {
        // When the input is used up, lineStarted tells a last line without LF from no line at all:
        // "a\nb" gives "a" and "b", "a\n" gives "a" alone.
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
        // The CR is taken off after joining, because a block may end between CR and LF.
        line = withoutCrOfLineEnd(spanning);
        return true;
    }
}

// The reason texts come from the current errno, so call this before anything else can change it.
void TextFileReader::requireReadable(const tstring& path, const SourceLocation& location) const {
    tstrings::TextBuilder why;
    if (!isOpen()) {
        why << L"Error opening \"" << path << L"\" file: "
            << tstrings::fromUtf8(lastRuntimeErrorText());
    } else if (utf16 == Utf16::withByteOrderMark) {
        why << L"Failed to read \"" << path << L"\" file: it is saved as UTF-16; save it as UTF-8";
    } else if (utf16 == Utf16::withoutByteOrderMark) {
        why << L"Failed to read \"" << path
            << L"\" file: it looks saved as UTF-16 without a byte-order mark; save it as UTF-8";
    } else if (lineWithNul) {
        why << L"Failed to read \"" << path << L"\" file: line " << lines
            << L" holds a NUL byte, which no text may hold";
    } else if (failed) {
        why << L"Failed to read \"" << path << L"\" file up to the end: "
            << tstrings::fromUtf8(lastRuntimeErrorText());
    } else {
        return;
    }
    throw LxError<std::runtime_error>(why, location);
}


#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ErrorHandling.h"
#include "TestSupport.h"
#include "TextFileReader.h"
#include "UniqueResource.h"

namespace {

using testsupport::TempDir;

// Block sizes that put a block boundary at every place of a short file, and the one
// the launcher uses.
const std::vector<std::size_t> blockSizes = {1, 2, 3, 4, 7, TextFileReader::defaultBlockSize};

// The message of the refusal, without its location; nothing when the reader takes the
// file.
std::optional<std::string> refusal(const TextFileReader& reader, const tstring& path) {
    try {
        reader.requireReadable(path, THIS_LOCATION);
    } catch (const LxError<std::runtime_error>& e) {
        return std::string(e.plainMessage());
    }
    return std::nullopt;
}

struct Lines {
    std::vector<std::string> lines;
    bool reachedEnd = false;
    // After the last line read.
    std::optional<std::string> refusal;
    std::size_t lastLineNumber = 0;
};

Lines readLines(const tstring& path, std::size_t blockSize) {
    TextFileReader reader(path, blockSize);
    Lines result;
    std::string_view line;
    while (reader.readLine(line)) {
        result.lines.emplace_back(line);
    }
    result.reachedEnd = reader.reachedEnd();
    result.refusal = refusal(reader, path);
    result.lastLineNumber = reader.lineNumber();
    return result;
}

struct ReadCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> expected;
};

void PrintTo(const ReadCase& readCase, std::ostream* os) {
    *os << readCase.name;
}

class TextFileReading : public testing::TestWithParam<ReadCase> {};

TEST_P(TextFileReading, LinesWhereverBlocksEnd) {
    TempDir dir;
    const tstring path = dir.writeFile(L"file.txt", GetParam().bytes);
    for (const std::size_t blockSize : blockSizes) {
        SCOPED_TRACE(testing::Message() << "blocks of " << blockSize);
        const Lines read = readLines(path, blockSize);
        EXPECT_EQ(read.lines, GetParam().expected);
        EXPECT_TRUE(read.reachedEnd);
        EXPECT_EQ(read.refusal, std::nullopt);
        EXPECT_EQ(read.lastLineNumber, GetParam().expected.size());
    }
}

const std::string longText(200000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, TextFileReading,
    testing::Values(ReadCase{"Empty", "", {}},
                    ReadCase{"CrLfAndLf", "ab\r\ncd\nef\r\n", {"ab", "cd", "ef"}},
                    ReadCase{"LastLineWithoutLf", "ab\ncd", {"ab", "cd"}},
                    ReadCase{"EmptyLines", "\n\r\n\n", {"", "", ""}},
                    ReadCase{"LoneCrStays", "a\rb\r\r\nc\r", {"a\rb\r", "c\r"}},
                    ReadCase{"CtrlZEndsInput",
                             "ab\ncd\x1A"
                             "ef\ngh\n",
                             {"ab", "cd"}},
                    ReadCase{"CtrlZAfterCr", "a\r\x1A\nb\n", {"a\r"}},
                    ReadCase{"CtrlZFirst",
                             "\x1A"
                             "ab\n",
                             {}},
                    ReadCase{"InvalidBytesKept", "\xC3\x28\n\xFF", {"\xC3\x28", "\xFF"}},
                    // The input ends at the Ctrl-Z: what follows is never read.
                    ReadCase{"NulAfterCtrlZ", std::string("ab\n\x1A\0\0", 6), {"ab"}},
                    ReadCase{"ByteOrderMarkSkippedOnlyAtStart",
                             "\xEF\xBB\xBF"
                             "a\n\xEF\xBB\xBF"
                             "b",
                             {"a", "\xEF\xBB\xBF"
                                   "b"}},
                    ReadCase{"ByteOrderMarkAlone", "\xEF\xBB\xBF", {}},
                    ReadCase{"PartOfAByteOrderMark", "\xEF\xBB\n", {"\xEF\xBB"}},
                    ReadCase{"VeryLongLines",
                             longText + "\r\n" + longText + "y\r\nz",
                             {longText, longText + "y", "z"}}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// A directory is no text file, whatever the system lets a program open.
TEST(TextFileReaderOpening, DirectoryIsNotOpenedAndToldWhy) {
    TempDir dir;
    const tstring path = dir.makeDir(L"Demo.cfg");
    TextFileReader reader(path);
    EXPECT_FALSE(reader.isOpen());
    const std::optional<std::string> message = refusal(reader, path);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->rfind("Error opening \"" + tstrings::toUtf8(path) + "\" file: ", 0), 0u);
}

// Notepad's "Unicode" and "Unicode big endian" write a byte-order mark; other editors
// and programs write UTF-16 without one. Either would read as lines of garbage, or of
// nothing but NULs.
TEST(TextFileReaderEncoding, Utf16IsToldWithAndWithoutByteOrderMark) {
    const std::string withMark = "it is saved as UTF-16; save it as UTF-8";
    const std::string withoutMark =
        "it looks saved as UTF-16 without a byte-order mark; save it as UTF-8";
    const struct {
        std::string bytes;
        std::optional<std::string> told;
    } cases[] = {
        {"\xFF\xFE[", withMark},
        {std::string("\xFE\xFF\0[", 4), withMark},
        {std::string("[\0A\0p\0p\0]\0\r\0\n\0", 14), withoutMark},
        {std::string("\0[\0A\0p", 6), withoutMark},
        {std::string("\xEF\xBB\xBF[\0A\0", 7), withoutMark},
        // A name outside ASCII first: half the pairs hold a NUL.
        {std::string("\x16\x04x\0", 4), withoutMark},
        {std::string("x\0", 2), withoutMark},
        {"\xFF", std::nullopt},
        {"\xEF\xBB\xBF[", std::nullopt},
        {"[A", std::nullopt},
        // NULs on both sides of the pairs, or in fewer than half: a NUL byte, no UTF-16.
        {std::string("[A\0\0", 4), std::nullopt},
        {std::string("\x16\x04\x16\x04x\0", 6), std::nullopt},
        // What follows a Ctrl-Z is never read.
        {std::string("ab\x1A\0", 4), std::nullopt},
    };
    TempDir dir;
    for (const auto& [bytes, told] : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        const tstring path = dir.writeFile(L"file.txt", bytes);
        TextFileReader reader(path, 1);
        const std::string failedToRead = "Failed to read \"" + tstrings::toUtf8(path) + "\" file: ";
        EXPECT_EQ(refusal(reader, path),
                  told ? std::optional<std::string>(failedToRead + *told) : std::nullopt);
        if (told) {
            std::string_view line;
            EXPECT_FALSE(reader.readLine(line)) << "a file refused gives no line";
        }
    }
}

// A NUL byte in a line ends the reading there, with the number of that line: a value
// cut short at it would name another file than the one written.
TEST(TextFileReaderEncoding, LineWithNulByteEndsTheReadingNamingTheLine) {
    const std::string longLine(200000, 'x');
    const struct {
        std::string bytes;
        std::vector<std::string> linesBefore;
    } cases[] = {
        {std::string("[Application]\r\napp.runtime=\0\0\0", 30), {"[Application]"}},
        {std::string("\0\0x\n", 4), {}},
        {std::string("a\r\n\r\nb\0c\r\nd\n", 13), {"a", ""}},
        {longLine + "\n" + longLine + std::string("\0\n", 2), {longLine}},
    };
    TempDir dir;
    for (const auto& [bytes, linesBefore] : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes.substr(0, 40)));
        const tstring path = dir.writeFile(L"file.txt", bytes);
        for (const std::size_t blockSize : blockSizes) {
            SCOPED_TRACE(testing::Message() << "blocks of " << blockSize);
            const Lines read = readLines(path, blockSize);
            EXPECT_EQ(read.lines, linesBefore);
            EXPECT_FALSE(read.reachedEnd);
            EXPECT_EQ(read.refusal, "Failed to read \"" + tstrings::toUtf8(path) +
                                        "\" file: line " + std::to_string(linesBefore.size() + 1) +
                                        " holds a NUL byte, which no text may hold");
        }
    }
}

} // namespace

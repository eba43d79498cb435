
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "TextFileReader.h"
#include "UniqueResource.h"

namespace {

using testsupport::TempDir;

// Block sizes that put a block boundary at every place of a short file, and the one
// the launcher uses.
const std::vector<std::size_t> blockSizes = {1, 2, 3, 4, 7, TextFileReader::defaultBlockSize};

struct Lines {
    std::vector<std::string> lines;
    bool reachedEnd = false;
};

Lines readLines(const tstring& path, std::size_t blockSize) {
    TextFileReader reader(path, blockSize);
    Lines result;
    std::string_view line;
    while (reader.readLine(line)) {
        result.lines.emplace_back(line);
    }
    result.reachedEnd = reader.reachedEnd();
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
                    ReadCase{"ZeroAndInvalidBytesKept",
                             std::string("a\0b\n\xC3\x28\n", 7),
                             {std::string("a\0b", 3), "\xC3\x28"}},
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
    tstrings::TextBuilder message;
    EXPECT_TRUE(reader.describeWhyUnreadable(message, path));
    EXPECT_EQ(message.tstr().rfind(L"Error opening \"" + path + L"\" file: ", 0), 0u);
}

TEST(TextFileReaderEncoding, Utf16ByteOrderMarksAreTold) {
    TempDir dir;
    const struct {
        std::string bytes;
        bool utf16;
    } cases[] = {{"\xFF\xFE[", true},
                 {"\xFE\xFF\0[", true},
                 {"\xFF", false},
                 {"\xEF\xBB\xBF[", false},
                 {"[A", false}};
    for (const auto& [bytes, utf16] : cases) {
        const tstring path = dir.writeFile(L"file.txt", bytes);
        tstrings::TextBuilder message;
        EXPECT_EQ(TextFileReader(path, 1).describeWhyUnreadable(message, path), utf16)
            << testing::PrintToString(bytes);
    }
}

} // namespace

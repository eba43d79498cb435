#include <share.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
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

std::vector<std::string> readLines(const tstring& path, std::size_t blockSize) {
    TextFileReader reader(path, blockSize);
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.readLine(line)) {
        lines.emplace_back(line);
    }
    return lines;
}

// What the runtime library's own text mode makes of the file, a byte at a time.
std::vector<std::string> linesInTextMode(const tstring& path) {
    const UniqueStream file(_wfsopen(path.c_str(), L"rt", _SH_DENYNO));
    std::vector<std::string> lines;
    for (int c = std::getc(file.get()); c != EOF; c = std::getc(file.get())) {
        std::string line;
        while (c != EOF && c != '\n') {
            line.push_back(static_cast<char>(c));
            c = std::getc(file.get());
        }
        lines.push_back(line);
    }
    return lines;
}

// The lines before the first that holds a NUL byte, where the reader stops.
std::vector<std::string> beforeLineWithNul(std::vector<std::string> lines) {
    const auto withNul = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find('\0') != std::string::npos;
    });
    lines.erase(withNul, lines.end());
    return lines;
}

// Random files of the bytes that matter to text mode, read in blocks of every small
// size and in the launcher's, against the runtime library's text mode. Each begins
// with a line of letters as long as the start that could tell UTF-16, which the
// reader would refuse whole.
TEST(TextFileReadingLikeTextMode, RandomFiles) {
    const char alphabet[] = {'a', '\r', '\n', '\x1A', '\xEF', '\0', '\r', '\n'};
    TempDir dir;
    std::mt19937 random(1);
    for (int round = 0; round < 200; ++round) {
        std::string bytes(64, 'x');
        const int length = std::uniform_int_distribution<int>(0, 300)(random);
        for (int i = 0; i < length; ++i) {
            bytes += alphabet[std::uniform_int_distribution<int>(0, sizeof alphabet - 1)(random)];
        }
        const tstring path = dir.writeFile(L"random.txt", bytes);
        const std::vector<std::string> expected = beforeLineWithNul(linesInTextMode(path));
        for (const std::size_t blockSize : blockSizes) {
            ASSERT_EQ(readLines(path, blockSize), expected)
                << "round " << round << ", blocks of " << blockSize;
        }
    }
}

} // namespace

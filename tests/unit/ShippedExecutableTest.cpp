// The executables a packager ships, as files: stripped, their debug information in a
// file beside them that they name, and without the C++ streams and locale.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestSupport.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::string fileBytes(const tstring& path) {
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The CRC-32 that a .gnu_debuglink section holds of the debug file.
std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

struct Section {
    std::string name;
    std::string contents;
};

// The symbol count and the sections of a PE file, long section names ("/4") read from
// the string table that follows the symbol table.
struct PeFile {
    explicit PeFile(const tstring& path) : bytes(fileBytes(path)) {
        if (bytes.size() < sizeof(IMAGE_DOS_HEADER)) {
            ADD_FAILURE() << "not a PE file";
            return;
        }
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(bytes.data() + dos->e_lfanew);
        const IMAGE_FILE_HEADER& header = nt->FileHeader;
        symbolCount = header.NumberOfSymbols;
        const char* stringTable = bytes.data() + header.PointerToSymbolTable +
                                  header.NumberOfSymbols * IMAGE_SIZEOF_SYMBOL;
        const auto* table = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
            reinterpret_cast<const char*>(&nt->OptionalHeader) + header.SizeOfOptionalHeader);
        for (int i = 0; i < header.NumberOfSections; ++i) {
            const IMAGE_SECTION_HEADER& entry = table[i];
            std::string name(reinterpret_cast<const char*>(entry.Name),
                             strnlen(reinterpret_cast<const char*>(entry.Name), 8));
            if (name[0] == '/') {
                name = stringTable + std::stoul(name.substr(1));
            }
            sections.push_back({name, bytes.substr(entry.PointerToRawData, entry.SizeOfRawData)});
        }
    }

    std::vector<std::string> sectionNames() const {
        std::vector<std::string> names;
        for (const Section& section : sections) {
            names.push_back(section.name);
        }
        return names;
    }

    const Section* section(const std::string& name) const {
        for (const Section& candidate : sections) {
            if (candidate.name == name) {
                return &candidate;
            }
        }
        return nullptr;
    }

    std::string bytes;
    std::uint32_t symbolCount = 0;
    std::vector<Section> sections;
};

class ShippedExecutable : public ::testing::TestWithParam<const wchar_t*> {
protected:
    tstring path() const { return testsupport::builtFile(GetParam()); }
};

TEST_P(ShippedExecutable, HasNeitherSymbolsNorDebugSections) {
    const PeFile exe(path());
    EXPECT_EQ(exe.symbolCount, 0u);
    EXPECT_THAT(exe.sectionNames(), Not(testing::Contains(testing::StartsWith(".debug"))));
    EXPECT_NE(exe.section(".text"), nullptr);
}

TEST_P(ShippedExecutable, NamesItsDebugFileBesideIt) {
    const PeFile exe(path());
    const Section* link = exe.section(".gnu_debuglink");
    ASSERT_NE(link, nullptr);
    // The file name, zero-terminated and padded to four bytes, then the file's CRC-32.
    const std::string name = link->contents.c_str();
    EXPECT_EQ(name, tstrings::toUtf8(GetParam()) + ".debug");
    const std::size_t crcOffset = (name.size() + 4) / 4 * 4;
    ASSERT_GE(link->contents.size(), crcOffset + 4);
    std::uint32_t crc = 0;
    std::memcpy(&crc, link->contents.data() + crcOffset, sizeof crc);

    const tstring debugPath = path() + L".debug";
    EXPECT_EQ(crc, crc32(fileBytes(debugPath)));
    const PeFile debug(debugPath);
    EXPECT_GT(debug.symbolCount, 1000u);
}

// Their run-time type names come with the streams and the locale facets.
TEST_P(ShippedExecutable, LinksNeitherTheStreamsNorTheLocale) {
    const PeFile exe(path());
    EXPECT_THAT(exe.bytes, Not(HasSubstr("St8ios_base")));
    EXPECT_THAT(exe.bytes, Not(HasSubstr("St6locale5facet")));
}

INSTANTIATE_TEST_SUITE_P(Launchers, ShippedExecutable, ::testing::Values(L"stovel-launcher.exe"));

} // namespace

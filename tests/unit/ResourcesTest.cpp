// The launcher executables as files: their resources, their imports and their exports,
// and what a packager ships: stripped, their debug information in a file beside them
// that they name, and without the C++ streams and locale.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "StovelVersion.h"
#include "ExecutableResources.h"
#include "LauncherImage.h"
#include "PeImage.h"
#include "WinTestSupport.h"
#include "UniqueHandle.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

namespace {

using testsupport::GroupIconEntry;
using testsupport::ResourceModule;

// Both launcher executables carry the same resources and exports.
class LauncherFile : public ::testing::TestWithParam<tstring> {
protected:
    tstring launcherPath() const { return testsupport::builtFile(GetParam()); }
};

// What an icon image itself says about its size and depth, whether it is stored
// as PNG or as a DIB (whose height counts the colour bitmap and the mask).
struct IconImage {
    bool png = false;
    unsigned width = 0;
    unsigned height = 0;
    unsigned bitCount = 0;
};

// The sizes of the launcher's icon; from 48 pixels on its images are PNG, which keeps
// the launcher small and which Windows reads in icons since Vista.
const unsigned iconSizes[] = {16, 24, 32, 48, 64, 128, 256};
const unsigned smallestPngIcon = 48;

unsigned bigEndian32(const std::string& bytes, size_t at) {
    unsigned value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

IconImage decodeIconImage(const std::string& bytes) {
    static const char pngSignature[] = "\x89PNG\r\n\x1a\n";
    IconImage image;
    if (bytes.compare(0, 8, pngSignature, 8) == 0 && bytes.size() >= 26) {
        image.png = true;
        image.width = bigEndian32(bytes, 16);
        image.height = bigEndian32(bytes, 20);
        const auto bitDepth = static_cast<unsigned char>(bytes[24]);
        const auto colourType = static_cast<unsigned char>(bytes[25]);
        image.bitCount = colourType == 6 ? bitDepth * 4 : 0;
    } else if (bytes.size() >= sizeof(BITMAPINFOHEADER)) {
        BITMAPINFOHEADER header;
        std::memcpy(&header, bytes.data(), sizeof header);
        image.width = static_cast<unsigned>(header.biWidth);
        image.height = static_cast<unsigned>(header.biHeight) / 2;
        image.bitCount = header.biBitCount;
    }
    return image;
}

TEST_P(LauncherFile, OneIconGroupOfSevenRgbaSizesTheLargeOnesAsPng) {
    ResourceModule module = testsupport::loadResources(launcherPath());
    ASSERT_TRUE(module);
    const std::vector<tstring> groups = testsupport::resourceNames(module.get(), RT_GROUP_ICON);
    ASSERT_EQ(groups.size(), 1u);

    const std::vector<GroupIconEntry> entries = testsupport::iconGroupEntries(
        testsupport::resourceBytes(module.get(), RT_GROUP_ICON, MAKEINTRESOURCEW(1)));
    std::vector<unsigned> sizes;
    for (const GroupIconEntry& entry : entries) {
        const unsigned size = entry.width == 0 ? 256 : entry.width;
        SCOPED_TRACE(size);
        EXPECT_EQ(entry.height, entry.width);
        EXPECT_EQ(entry.bitCount, 32);
        const std::string bytes =
            testsupport::resourceBytes(module.get(), RT_ICON, MAKEINTRESOURCEW(entry.id));
        EXPECT_EQ(bytes.size(), entry.bytesInRes);
        const IconImage image = decodeIconImage(bytes);
        EXPECT_EQ(image.width, size);
        EXPECT_EQ(image.height, size);
        EXPECT_EQ(image.bitCount, 32u);
        EXPECT_EQ(image.png, size >= smallestPngIcon);
        sizes.push_back(size);
    }
    EXPECT_THAT(sizes, ::testing::UnorderedElementsAreArray(iconSizes));
}

struct IconTraits {
    using Value = HICON;
    static Value invalid() noexcept { return nullptr; }
    static bool isValid(Value value) noexcept { return value != nullptr; }
    static void release(Value value) noexcept { DestroyIcon(value); }
};
using UniqueIcon = UniqueResource<IconTraits>;

// What the shell and the taskbar do with the icon: the system loads it at each size,
// PNG and DIB images alike, as 32-bit colour.
TEST_P(LauncherFile, TheSystemLoadsTheIconAtEverySize) {
    ResourceModule module = testsupport::loadResources(launcherPath());
    ASSERT_TRUE(module);
    for (const unsigned size : iconSizes) {
        SCOPED_TRACE(size);
        const int pixels = static_cast<int>(size);
        const UniqueIcon icon(static_cast<HICON>(LoadImageW(
            module.get(), MAKEINTRESOURCEW(1), IMAGE_ICON, pixels, pixels, LR_DEFAULTCOLOR)));
        ASSERT_TRUE(icon) << "LoadImageW failed with " << GetLastError();
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon.get(), &info));
        const UniqueGdiObject<HBITMAP> colour(info.hbmColor);
        const UniqueGdiObject<HBITMAP> mask(info.hbmMask);
        BITMAP bitmap{};
        ASSERT_TRUE(colour);
        ASSERT_EQ(GetObjectW(colour.get(), sizeof bitmap, &bitmap),
                  static_cast<int>(sizeof bitmap));
        EXPECT_EQ(bitmap.bmWidth, pixels);
        EXPECT_EQ(bitmap.bmHeight, pixels);
        EXPECT_EQ(bitmap.bmBitsPixel, 32);
    }
}

TEST_P(LauncherFile, OneManifestWithExecutionLevelControlsDpiLongPathsAndSupportedSystems) {
    ResourceModule module = testsupport::loadResources(launcherPath());
    ASSERT_TRUE(module);
    EXPECT_THAT(testsupport::resourceNames(module.get(), RT_MANIFEST),
                ::testing::ElementsAre(L"#1"));

    const std::string manifest =
        testsupport::resourceBytes(module.get(), RT_MANIFEST, MAKEINTRESOURCEW(1));
    EXPECT_THAT(manifest, HasSubstr(R"(<requestedExecutionLevel level="asInvoker")"));
    EXPECT_THAT(manifest,
                HasSubstr(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"));
    EXPECT_THAT(manifest, HasSubstr(R"(publicKeyToken="6595b64144ccf1df")"));
    EXPECT_THAT(manifest, HasSubstr(">true/PM</dpiAware>"));
    EXPECT_THAT(manifest, HasSubstr(">PerMonitorV2, PerMonitor, system</dpiAwareness>"));
    // Paths of MAX_PATH characters and more, where the system allows them.
    EXPECT_THAT(
        manifest,
        HasSubstr(
            R"(<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>)"));
    // Vista, 7, 8, 8.1 and 10.
    for (const char* os :
         {"{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
          "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
          "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
        EXPECT_THAT(manifest, HasSubstr(std::string("<supportedOS Id=\"") + os + "\"/>"));
    }
}

TEST_P(LauncherFile, VersionBlockNamesTheProductAndTheBuildVersion) {
    const std::vector<char> block = testsupport::versionInfo(launcherPath());
    ASSERT_FALSE(block.empty());
    using testsupport::versionString;

    EXPECT_EQ(versionString(block, L"ProductName"), L"Stovel launcher");
    EXPECT_EQ(versionString(block, L"FileDescription"), L"Stovel launcher");
    const tstring version = tstrings::fromUtf8(STOVEL_VERSION_TEXT);
    EXPECT_EQ(versionString(block, L"FileVersion"), version);
    EXPECT_EQ(versionString(block, L"ProductVersion"), version);

    const VS_FIXEDFILEINFO fixed = testsupport::fixedVersionInfo(block);
    EXPECT_EQ(fixed.dwFileVersionMS,
              static_cast<DWORD>(MAKELONG(STOVEL_VERSION_MINOR, STOVEL_VERSION_MAJOR)));
    EXPECT_EQ(fixed.dwFileVersionLS, static_cast<DWORD>(MAKELONG(0, STOVEL_VERSION_PATCH)));
    EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST(LauncherExecutable, TheLauncherIsAGuiProgramAndItsConsoleVariantAConsoleProgram) {
    EXPECT_EQ(
        testsupport::PeImage::ofFile(testsupport::builtFile(testsupport::guiLauncher)).subsystem(),
        IMAGE_SUBSYSTEM_WINDOWS_GUI);
    EXPECT_EQ(testsupport::PeImage::ofFile(testsupport::builtFile(testsupport::consoleLauncher))
                  .subsystem(),
              IMAGE_SUBSYSTEM_WINDOWS_CUI);
}

TEST_P(LauncherFile, ImportsOnlyLibrariesOfTheSystemDirectory) {
    const std::vector<std::string> dlls =
        testsupport::PeImage::ofFile(launcherPath()).importedDlls();
    ASSERT_FALSE(dlls.empty());
    wchar_t systemDir[MAX_PATH];
    ASSERT_NE(GetSystemDirectoryW(systemDir, MAX_PATH), 0u);
    for (const std::string& dll : dlls) {
        SCOPED_TRACE(dll);
        const tstring lower = tstrings::toLower(tstrings::fromUtf8(dll));
        for (const wchar_t* toolchainRuntime : {L"libstdc++", L"libgcc", L"libwinpthread"}) {
            EXPECT_EQ(lower.find(toolchainRuntime), tstring::npos);
        }
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(systemDir) / lower));
    }
}

TEST_P(LauncherFile, ExportsTheLaunchTableUnderItsPlainName) {
    EXPECT_THAT(testsupport::PeImage::ofFile(launcherPath()).exportedNames(),
                ::testing::Contains("jvmLauncherGetAPI"));
}

// Under Wine, loading SHELL32 at process start costs a tenth of a start; the launcher
// loads it only to split a command line with arguments.
TEST_P(LauncherFile, DoesNotImportTheShellLibrary) {
    for (const std::string& dll : testsupport::PeImage::ofFile(launcherPath()).importedDlls()) {
        EXPECT_NE(tstrings::toLower(tstrings::fromUtf8(dll)), L"shell32.dll");
    }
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

// The launchers as a packager ships them: stripped, their debug information in a file
// beside them that they name.
TEST_P(LauncherFile, HasNeitherSymbolsNorDebugSections) {
    const testsupport::PeImage exe = testsupport::PeImage::ofFile(launcherPath());
    EXPECT_EQ(exe.symbolCount(), 0u);
    EXPECT_THAT(exe.sectionNames(), Not(Contains(StartsWith(".debug"))));
    EXPECT_THAT(exe.sectionNames(), Contains(".text"));
}

TEST_P(LauncherFile, NamesItsDebugFileBesideIt) {
    const std::optional<testsupport::PeSection> link =
        testsupport::PeImage::ofFile(launcherPath()).section(".gnu_debuglink");
    ASSERT_TRUE(link);
    // The file name, zero-terminated and padded to four bytes, then the file's CRC-32.
    const std::string name = link->contents.c_str();
    EXPECT_EQ(name, tstrings::toUtf8(GetParam()) + ".debug");
    const std::size_t crcOffset = (name.size() + 4) / 4 * 4;
    ASSERT_GE(link->contents.size(), crcOffset + 4);
    std::uint32_t crc = 0;
    std::memcpy(&crc, link->contents.data() + crcOffset, sizeof crc);

    const tstring debugPath = launcherPath() + L".debug";
    EXPECT_EQ(crc, crc32(testsupport::readFile(debugPath)));
    EXPECT_GT(testsupport::PeImage::ofFile(debugPath).symbolCount(), 1000u);
}

// The run-time type names of the streams and the locale facets would come with them.
TEST_P(LauncherFile, LinksNeitherTheStreamsNorTheLocale) {
    const std::string bytes = testsupport::readFile(launcherPath());
    EXPECT_THAT(bytes, Not(HasSubstr("St8ios_base")));
    EXPECT_THAT(bytes, Not(HasSubstr("St6locale5facet")));
}

INSTANTIATE_TEST_SUITE_P(BothVariants, LauncherFile,
                         ::testing::Values(testsupport::guiLauncher, testsupport::consoleLauncher),
                         [](const ::testing::TestParamInfo<tstring>& info) {
                             return info.param == testsupport::guiLauncher ? "Gui" : "Console";
                         });

} // namespace

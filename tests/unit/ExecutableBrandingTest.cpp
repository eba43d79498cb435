// The image tool's branding of the launcher copy, read back from the copy's resources.
#include <windows.h>
#include <imagehlp.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "ExecutableResources.h"
#include "LauncherImage.h"
#include "WinTestSupport.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;
using testsupport::GroupIconEntry;
using testsupport::versionString;


template <typename T>
void appendRaw(std::string& bytes, const T& value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A 32-bit bitmap icon image of the given size, every pixel of the given colour.
std::string bitmapIconImage(int size, DWORD colour) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = size;
    header.biHeight = 2 * size;  // the colour bitmap and the mask
    header.biPlanes = 1;
    header.biBitCount = 32;
    std::string image;
    appendRaw(image, header);
    for (int i = 0; i < size * size; ++i) {
        appendRaw(image, colour);
    }
    const int maskRowBytes = ((size + 31) / 32) * 4;
    image.append(static_cast<std::size_t>(maskRowBytes * size), '\0');
    return image;
}

// An .ico file: its header, one directory entry per image, the images.
std::string iconFile(const std::vector<std::pair<int, std::string>>& images) {
    std::string file;
    appendRaw(file, WORD{0});
    appendRaw(file, WORD{1});
    appendRaw(file, static_cast<WORD>(images.size()));
    DWORD offset = static_cast<DWORD>(6 + 16 * images.size());
    for (const auto& [size, bytes] : images) {
        file += static_cast<char>(size);
        file += static_cast<char>(size);
        file += '\0';  // colour count
        file += '\0';  // reserved
        appendRaw(file, WORD{1});
        appendRaw(file, WORD{32});
        appendRaw(file, static_cast<DWORD>(bytes.size()));
        appendRaw(file, offset);
        offset += static_cast<DWORD>(bytes.size());
    }
    for (const auto& image : images) {
        file += image.second;
    }
    return file;
}

class ExecutableBranding : public ::testing::Test {
protected:
    AppImageLayout layOut() { return image.layOut(dest()); }

    tstring dest() const { return dir / L"image"; }

    void expectRefused(const std::string& message) {
        try {
            layOut();
            ADD_FAILURE() << "not refused";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr(message));
        }
        EXPECT_FALSE(fs::exists(fs::path(dest()))) << "something was laid out";
    }

    const testsupport::TempDir dir;
    AppImage image = testsupport::probeImage(L"Hello");
    const std::string smallImage = bitmapIconImage(16, 0xFF2060A0);
    const std::string largeImage = bitmapIconImage(32, 0xFFA06020);
};

TEST_F(ExecutableBranding, GivesTheCopyTheIconAndEveryVersionFieldAndKeepsItWorking) {
    image.branding.iconFile = dir.writeFile(L"hello.ico", iconFile({{16, smallImage}, {32, largeImage}}));
    image.branding.version = L"2.5.7.9";
    image.branding.vendor = L"Example Corp.";
    image.branding.description = L"Hello, the greeting application";
    image.branding.copyright = L"\u00a9 2026 Example Corp.";
    image.branding.productName = L"Hello \u00e9t\u00e9";
    const AppImageLayout layout = layOut();

    const testsupport::ResourceModule module = testsupport::loadResources(layout.executable);
    ASSERT_TRUE(module);
    EXPECT_THAT(testsupport::resourceNames(module.get(), RT_GROUP_ICON), ElementsAre(L"#1"));
    const std::vector<GroupIconEntry> entries = testsupport::iconGroupEntries(
        testsupport::resourceBytes(module.get(), RT_GROUP_ICON, MAKEINTRESOURCEW(1)));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(testsupport::resourceNames(module.get(), RT_ICON).size(), 2u);
    const std::string expectedImages[] = {smallImage, largeImage};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].width, i == 0 ? 16 : 32);
        EXPECT_EQ(entries[i].bitCount, 32);
        EXPECT_EQ(testsupport::resourceBytes(module.get(), RT_ICON, MAKEINTRESOURCEW(entries[i].id)),
                  expectedImages[i]);
    }
    const testsupport::ResourceModule launcher = testsupport::loadResources(image.launcherExecutable);
    ASSERT_TRUE(launcher);
    EXPECT_EQ(testsupport::resourceBytes(module.get(), RT_MANIFEST, MAKEINTRESOURCEW(1)),
              testsupport::resourceBytes(launcher.get(), RT_MANIFEST, MAKEINTRESOURCEW(1)));

    const std::vector<char> block = testsupport::versionInfo(layout.executable);
    EXPECT_EQ(versionString(block, L"CompanyName"), L"Example Corp.");
    EXPECT_EQ(versionString(block, L"FileDescription"), L"Hello, the greeting application");
    EXPECT_EQ(versionString(block, L"LegalCopyright"), L"\u00a9 2026 Example Corp.");
    EXPECT_EQ(versionString(block, L"ProductName"), L"Hello \u00e9t\u00e9");
    EXPECT_EQ(versionString(block, L"FileVersion"), L"2.5.7.9");
    EXPECT_EQ(versionString(block, L"ProductVersion"), L"2.5.7.9");
    EXPECT_EQ(versionString(block, L"InternalName"), L"Hello.exe");
    EXPECT_EQ(versionString(block, L"OriginalFilename"), L"Hello.exe");
    const VS_FIXEDFILEINFO fixed = testsupport::fixedVersionInfo(block);
    EXPECT_EQ(fixed.dwFileVersionMS, static_cast<DWORD>(MAKELONG(5, 2)));
    EXPECT_EQ(fixed.dwFileVersionLS, static_cast<DWORD>(MAKELONG(9, 7)));
    EXPECT_EQ(fixed.dwProductVersionMS, static_cast<DWORD>(MAKELONG(5, 2)));
    EXPECT_EQ(fixed.dwProductVersionLS, static_cast<DWORD>(MAKELONG(9, 7)));
    EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_APP));

    const testsupport::ProcessResult run = testsupport::runProcess(
        layout.executable, {},
        testsupport::LaunchEnvironment().set(L"STOVEL_PROBE_RECORD", dir / L"record.txt").variables());
    EXPECT_EQ(run.exitCode, 0u) << run.err;
}

TEST_F(ExecutableBranding, WithoutBrandingTheCopyIsTheLauncherByteForByte) {
    EXPECT_EQ(testsupport::readFile(layOut().executable), testsupport::readFile(image.launcherExecutable));
}

TEST_F(ExecutableBranding, ChangesOnlyTheGivenFields) {
    image.branding.vendor = L"Example Corp.";
    image.branding.version = L"3.1.4";
    const AppImageLayout layout = layOut();

    const std::vector<char> block = testsupport::versionInfo(layout.executable);
    EXPECT_EQ(versionString(block, L"CompanyName"), L"Example Corp.");
    EXPECT_EQ(versionString(block, L"ProductName"), L"Stovel launcher");
    EXPECT_EQ(versionString(block, L"FileDescription"), L"Stovel launcher");
    EXPECT_EQ(versionString(block, L"LegalCopyright"), L"<none>");
    EXPECT_EQ(versionString(block, L"FileVersion"), L"3.1.4");
    EXPECT_EQ(testsupport::fixedVersionInfo(block).dwFileVersionLS, static_cast<DWORD>(MAKELONG(0, 4)));

    const testsupport::ResourceModule copy = testsupport::loadResources(layout.executable);
    const testsupport::ResourceModule launcher = testsupport::loadResources(image.launcherExecutable);
    ASSERT_TRUE(copy && launcher);
    EXPECT_EQ(testsupport::resourceBytes(copy.get(), RT_GROUP_ICON, MAKEINTRESOURCEW(1)),
              testsupport::resourceBytes(launcher.get(), RT_GROUP_ICON, MAKEINTRESOURCEW(1)));
}

// Each field of the version block given alone to the tool: the copy gets that field
// and the two names of the copy, NAME.exe, and keeps the launcher's own value of every
// other field, and its numeric version unless the version was given.
TEST_F(ExecutableBranding, TheToolGivenOneVersionFieldChangesOnlyItAndTheNames) {
    struct Case {
        tstring option;
        tstring value;
        std::vector<tstring> changedStrings;
    };
    const Case cases[] = {
        {L"--app-version", L"4.0.2", {L"FileVersion", L"ProductVersion"}},
        {L"--vendor", L"Example Corp.", {L"CompanyName"}},
        {L"--description", L"Hello, the greeting application", {L"FileDescription"}},
        {L"--copyright", L"\u00a9 2026 Example Corp.", {L"LegalCopyright"}},
        {L"--product-name", L"Hello \u00e9t\u00e9", {L"ProductName"}},
    };
    const std::vector<char> launcherBlock = testsupport::versionInfo(image.launcherExecutable);
    const VS_FIXEDFILEINFO launcherFixed = testsupport::fixedVersionInfo(launcherBlock);
    ASSERT_NE(versionString(launcherBlock, L"OriginalFilename"), L"Hello.exe");
    for (const Case& c : cases) {
        SCOPED_TRACE(tstrings::toUtf8(c.option));
        const tstring imageDir = dir / (L"image" + c.option);
        const testsupport::ProcessResult run = testsupport::runProcess(
            testsupport::builtFile(L"stovel-image.exe"),
            {L"--launcher", image.launcherExecutable, L"--name", L"Hello", L"--dest", imageDir,
             c.option, c.value});
        ASSERT_EQ(run.exitCode, 0u) << run.err;
        const std::vector<char> block = testsupport::versionInfo(imageDir + L"\\Hello.exe");

        for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion",
                                    L"LegalCopyright", L"ProductName", L"ProductVersion"}) {
            const bool changed = std::find(c.changedStrings.begin(), c.changedStrings.end(),
                                           name) != c.changedStrings.end();
            EXPECT_EQ(versionString(block, name),
                      changed ? c.value : versionString(launcherBlock, name))
                << tstrings::toUtf8(tstring(name));
        }
        EXPECT_EQ(versionString(block, L"InternalName"), L"Hello.exe");
        EXPECT_EQ(versionString(block, L"OriginalFilename"), L"Hello.exe");
        const VS_FIXEDFILEINFO fixed = testsupport::fixedVersionInfo(block);
        if (c.option == L"--app-version") {
            EXPECT_EQ(fixed.dwFileVersionMS, static_cast<DWORD>(MAKELONG(0, 4)));
            EXPECT_EQ(fixed.dwFileVersionLS, static_cast<DWORD>(MAKELONG(0, 2)));
            EXPECT_EQ(fixed.dwProductVersionMS, static_cast<DWORD>(MAKELONG(0, 4)));
            EXPECT_EQ(fixed.dwProductVersionLS, static_cast<DWORD>(MAKELONG(0, 2)));
        } else {
            EXPECT_EQ(std::memcmp(&fixed, &launcherFixed, sizeof fixed), 0);
        }
    }
}

TEST_F(ExecutableBranding, RefusesABrokenIconFileBeforeLayingOutAnything) {
    const std::string good = iconFile({{16, smallImage}});
    std::string countZero = good.substr(0, 6);
    countZero[4] = '\0';
    std::string outside = good;
    outside.resize(good.size() - 1);
    std::string notAnImage = good;
    notAnImage[6 + 16] = 'X';
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", "", "it is shorter than the header of an icon file"},
        {"text", "not an icon at all", "it does not start like an icon file"},
        {"a cursor", std::string("\0\0\2\0\1\0", 6) + good.substr(6), "it does not start like an icon file"},
        {"no images", countZero, "it holds no images"},
        {"a cut directory", good.substr(0, 12), "it ends inside its list of images"},
        {"a cut image", outside, "image 1 lies outside the file"},
        {"an image of neither kind", notAnImage, "image 1 is neither a PNG image nor a bitmap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        image.branding.iconFile = dir.writeFile(L"broken.ico", c.bytes);
        expectRefused("The icon file \"" + tstrings::toUtf8(*image.branding.iconFile) +
                      "\" cannot be used: " + c.reason);
    }
    image.branding.iconFile = dir / L"missing.ico";
    expectRefused("cannot be used: it cannot be read");
}

TEST_F(ExecutableBranding, RefusesAMalformedVersionBeforeLayingOutAnything) {
    for (const wchar_t* version : {L"", L"1", L"1.2", L"1.2.3.4.5", L"1..3", L"1.2.x", L"1.2.3.",
                                   L" 1.2.3", L"-1.2.3", L"65536.0.0", L"1.2.000003"}) {
        SCOPED_TRACE(tstrings::toUtf8(version));
        image.branding.version = version;
        expectRefused("The version \"" + tstrings::toUtf8(version) +
                      "\" is not of the form X.Y.Z or X.Y.Z.W with numbers from 0 to 65535");
    }
}

TEST_F(ExecutableBranding, BrandsTheConsoleLauncherToo) {
    image.launcherExecutable = testsupport::builtFile(testsupport::consoleLauncher);
    image.branding.productName = L"Hello CLI";
    const std::vector<char> block = testsupport::versionInfo(layOut().executable);
    EXPECT_EQ(versionString(block, L"ProductName"), L"Hello CLI");
    EXPECT_EQ(versionString(block, L"OriginalFilename"), L"Hello.exe");
}

// The file offset of the COFF symbol table that the file header names, and what lies
// from there to the end: the symbol table and the string table of the long section
// names.
std::string symbolTableAndBehind(const std::string& executable) {
    DWORD ntHeaders = 0;
    DWORD symbolTable = 0;
    std::memcpy(&ntHeaders, executable.data() + offsetof(IMAGE_DOS_HEADER, e_lfanew), sizeof ntHeaders);
    std::memcpy(&symbolTable,
                executable.data() + ntHeaders + sizeof(DWORD) +
                    offsetof(IMAGE_FILE_HEADER, PointerToSymbolTable),
                sizeof symbolTable);
    return symbolTable < executable.size() ? executable.substr(symbolTable) : std::string();
}

// A long description grows the resource section, and the sections behind it move.
TEST_F(ExecutableBranding, TheCopyKeepsItsSymbolTableAndAValidChecksumWhenTheSectionsMove) {
    for (const tstring& launcher : {testsupport::guiLauncher, testsupport::consoleLauncher}) {
        SCOPED_TRACE(tstrings::toUtf8(launcher));
        image.launcherExecutable = testsupport::builtFile(launcher);
        image.branding.description = tstring(20000, L'd');
        const AppImageLayout layout = layOut();

        const std::string original = testsupport::readFile(image.launcherExecutable);
        const std::string copy = testsupport::readFile(layout.executable);
        ASSERT_GT(copy.size(), original.size() + 20000);
        EXPECT_THAT(symbolTableAndBehind(original), HasSubstr(std::string(".gnu_debuglink\0", 15)));
        const std::string symbols = symbolTableAndBehind(copy);
        EXPECT_TRUE(symbols == symbolTableAndBehind(original))
            << "the copy's symbol table pointer names " << symbols.size() << " bytes to the end";
        DWORD stored = 0;
        DWORD computed = 0;
        ASSERT_EQ(MapFileAndCheckSumW(layout.executable.c_str(), &stored, &computed),
                  static_cast<DWORD>(CHECKSUM_SUCCESS));
        EXPECT_EQ(stored, computed);
        EXPECT_NE(stored, 0u);
        fs::remove_all(fs::path(dest()));
    }
}

} // namespace

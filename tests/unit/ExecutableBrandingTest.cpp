// The image tool's branding of the launcher copy, read back from the copy's resources.
#include <windows.h>
#include <imagehlp.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "ExecutableResources.h"
#include "LauncherImage.h"
#include "PeImage.h"
#include "ResourceTree.h"
#include "WinTestSupport.h"
#include "UniqueHandle.h"
#include "VersionResource.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

namespace fs = std::filesystem;
using testsupport::GroupIconEntry;
using testsupport::versionString;

// Appends the value's bytes as they lie in memory, little-endian on Windows. The type of the
// argument sets the width, so callers spell it out: WORD{1} adds two bytes, DWORD{1} four.
template <typename T>
void appendRaw(std::string& bytes, const T& value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A 32-bit bitmap icon image of the given size, every pixel of the given colour.
std::string bitmapIconImage(int size, DWORD colour) {
    // The zeroed header leaves the compression field at 0, which means plain uncompressed pixels.
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = size;
    header.biHeight = 2 * size; // the colour bitmap and the mask
    header.biPlanes = 1;
    header.biBitCount = 32;
    std::string image;
    appendRaw(image, header);
    // As a little-endian DWORD, 0xFF2060A0 is stored as A0 60 20 FF: blue, green, red, alpha.
    for (int i = 0; i < size * size; ++i) {
        appendRaw(image, colour);
    }
    // The mask has one bit per pixel and rows padded to four bytes: size 16 gives (47 / 32) * 4 =
    // 4 bytes a row, size 48 gives (79 / 32) * 4 = 8. Its zero bits mask out no pixel.
    const int maskRowBytes = ((size + 31) / 32) * 4;
    image.append(static_cast<std::size_t>(maskRowBytes * size), '\0');
    return image;
}

// An .ico file: its header, one directory entry per image, the images.
std::string iconFile(const std::vector<std::pair<int, std::string>>& images) {
    std::string file;
    // The six header bytes are a reserved word, the type (1 for icons, 2 for cursors) and the
    // number of images. The test of broken icon files relies on the count lying at byte 4.
    appendRaw(file, WORD{0});
    appendRaw(file, WORD{1});
    appendRaw(file, static_cast<WORD>(images.size()));
    // The first image starts behind the header and 16 bytes per directory entry, for three images
    // at 6 + 48 = 54. Each entry moves the offset on by its image's size, so the images must be
    // appended below in the order of the entries.
    DWORD offset = static_cast<DWORD>(6 + 16 * images.size());
    for (const auto& [size, bytes] : images) {
        // Width and height have one byte each, so a size above 255 does not fit as it is; the
        // largest used here is 48.
        file += static_cast<char>(size);
        file += static_cast<char>(size);
        file += '\0'; // colour count
        file += '\0'; // reserved
        // Planes and bits per pixel, the same values that bitmapIconImage() writes into the
        // bitmap's own header.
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

// Drops the result of DestroyIcon, so that the function can serve as the template argument of the
// traits below.
void destroyIcon(HICON icon) {
    DestroyIcon(icon);
}
using UniqueIcon = UniqueResource<NullIsEmptyTraits<HICON, destroyIcon>>;

// What the system's icon loading makes of the icon group for one size: the size of the
// icon it picks and the colour of its first pixel.
struct LoadedIcon {
    // The fields stay 0 when loading fails, which matches none of the sizes the tests ask for.
    LONG width = 0;
    LONG height = 0;
    DWORD colour = 0;
};

// Loads the icon from group 1, takes its bitmaps and converts the colour bitmap to 32 bits per
// pixel, whatever format the system chose for it. A failure to load is recorded in the running
// test and gives a zeroed result instead of an exception.
LoadedIcon loadIcon(HMODULE module, int size) {
    const UniqueIcon icon(static_cast<HICON>(
        LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon.get(), &info)) {
        ADD_FAILURE() << "no icon of " << size << " pixels: " << GetLastError();
        return {};
    }
    // GetIconInfo creates both bitmaps for the caller, who must delete them. The mask is not
    // looked at, but it needs an owner all the same.
    const UniqueGdiObject<HBITMAP> colour(info.hbmColor);
    const UniqueGdiObject<HBITMAP> mask(info.hbmMask);
    BITMAP bitmap{};
    GetObjectW(colour.get(), sizeof bitmap, &bitmap);
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = bitmap.bmWidth;
    format.bmiHeader.biHeight = -bitmap.bmHeight; // top row first
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    // At 32 bits per pixel the rows need no padding, so one DWORD per pixel is the exact size, and
    // element 0 is the top left pixel.
    std::vector<DWORD> pixels(static_cast<std::size_t>(bitmap.bmWidth) * bitmap.bmHeight);
    // GetDIBits needs a device context but requires that the bitmap is not selected into it, so
    // this one is used just as created.
    const UniqueDc dc(CreateCompatibleDC(nullptr));
    GetDIBits(dc.get(), colour.get(), 0, static_cast<UINT>(bitmap.bmHeight), pixels.data(), &format,
              DIB_RGB_COLORS);
    // The mask removes the alpha byte: 0xFF2060A0 becomes 0x2060A0, the form in which the test
    // lists its colours.
    return {bitmap.bmWidth, bitmap.bmHeight, pixels.empty() ? 0 : pixels[0] & 0x00FFFFFF};
}

// Every resource of a module by type, name and language, each found by the system's
// lookup of exactly that type, name and language.
using ResourceKey = std::tuple<tstring, tstring, WORD>;
using ResourceMap = std::map<ResourceKey, std::string>;

// A resource id is either a small number carried in the pointer itself or a pointer to text. Only
// the second kind may be read as a string; the number 3 becomes "#3", the notation of the resource
// functions.
tstring resourceIdText(LPCWSTR id) {
    return IS_INTRESOURCE(id) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(id))
                              : tstring(id);
}

// The innermost of three nested callbacks: addType() enumerates names, addName() enumerates
// languages, and the map travels through all of them as a LONG_PTR.
BOOL CALLBACK addLanguage(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR map) {
    const HRSRC info = FindResourceExW(module, type, name, language);
    // An enumerated resource can still be missed by the lookup, for instance when its directory is
    // not sorted the way the search expects. It is then entered as "<not found>", so that
    // comparing two maps shows it.
    const auto* data =
        info ? static_cast<const char*>(LockResource(LoadResource(module, info))) : nullptr;
    (*reinterpret_cast<ResourceMap*>(map))[{resourceIdText(type), resourceIdText(name), language}] =
        data ? std::string(data, SizeofResource(module, info)) : "<not found>";
    // TRUE asks for the next language; FALSE would end the enumeration early.
    return TRUE;
}

// Returns the result of the inner enumeration, so a failure among the languages ends the
// enumeration of the names as well.
BOOL CALLBACK addName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR map) {
    return EnumResourceLanguagesW(module, type, name, addLanguage, map);
}

BOOL CALLBACK addType(HMODULE module, LPWSTR type, LONG_PTR map) {
    return EnumResourceNamesW(module, type, addName, map);
}

// The map holds copies of the bytes and can be used after the module is gone. A file that cannot
// be loaded gives an empty map, so a caller that compares two maps should also check that one of
// them is filled.
ResourceMap allResources(const tstring& executable) {
    const testsupport::ResourceModule module = testsupport::loadResources(executable);
    ResourceMap map;
    if (module) {
        EnumResourceTypesW(module.get(), addType, reinterpret_cast<LONG_PTR>(&map));
    }
    return map;
}

// Windows maps a branded copy by its headers, which Wine is lenient with: every copy
// the tests brand is checked as Windows reads them.
void expectLaidOutForWindows(const tstring& executable) {
    EXPECT_THAT(testsupport::PeImage::ofFile(executable).layoutFaults(), IsEmpty())
        << tstrings::toUtf8(executable);
}

// The check itself: nothing on the launcher as built, and each field of a copy of it put
// where Windows would not map it.
TEST(WindowsLayoutCheck, FindsNothingInTheLauncherAndNamesEachMisplacedField) {
    const std::string launcher =
        testsupport::readFile(testsupport::builtFile(testsupport::guiLauncher));
    const testsupport::PeImage built(launcher);
    EXPECT_THAT(built.layoutFaults(), IsEmpty());
    const std::vector<IMAGE_SECTION_HEADER> table = built.sectionHeaders();
    const std::vector<std::string> names = built.sectionNames();
    // Gives the file offset of a field in the header of the named section. The section table
    // starts behind the optional header, whose length the file header states; from there it is 40
    // bytes per section. The name must exist in the table, since a missing one gives the index
    // just past its end.
    const auto sectionField = [&](const std::string& name, std::size_t field) {
        const std::size_t index =
            static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
        return built.ntOffset() + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
               built.nt().FileHeader.SizeOfOptionalHeader + index * sizeof(IMAGE_SECTION_HEADER) +
               field;
    };
    const auto headerField = [&](std::size_t field) { return built.ntOffset() + field; };
    // The untouched header of .reloc, from which the wrong values below are derived. The name must
    // be in the table here too.
    const IMAGE_SECTION_HEADER relocations = table[static_cast<std::size_t>(
        std::find(names.begin(), names.end(), ".reloc") - names.begin())];
    // The value overwrites four bytes at the offset, so a case can only use a field that is a
    // DWORD. The last member is a part of the fault's text.
    struct Case {
        const char* what;
        std::size_t offset;
        DWORD value;
        const char* named;
    };
    // The wrong values are computed from the launcher's own fields and so follow it when it is
    // rebuilt. The second case needs a .reloc whose VirtualSize is no multiple of the file
    // alignment, as it would otherwise write a size that is in order.
    const Case cases[] = {
        {"a section 8 bytes further into the file",
         sectionField(".reloc", offsetof(IMAGE_SECTION_HEADER, PointerToRawData)),
         relocations.PointerToRawData + 8, "section .reloc starts at file offset 0x"},
        {"a section's bytes in the file at their unaligned size",
         sectionField(".reloc", offsetof(IMAGE_SECTION_HEADER, SizeOfRawData)),
         relocations.Misc.VirtualSize, "section .reloc has 0x"},
        {"two sections on the same bytes",
         sectionField(".gnu_debuglink", offsetof(IMAGE_SECTION_HEADER, PointerToRawData)),
         relocations.PointerToRawData, "before the end of section .reloc"},
        {"SizeOfImage short of the last section",
         headerField(offsetof(IMAGE_NT_HEADERS64, OptionalHeader.SizeOfImage)),
         built.nt().OptionalHeader.SizeOfImage - 16, "SizeOfImage 0x"},
        {"SizeOfHeaders unaligned",
         headerField(offsetof(IMAGE_NT_HEADERS64, OptionalHeader.SizeOfHeaders)),
         built.nt().OptionalHeader.SizeOfHeaders - 8, "SizeOfHeaders 0x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a fresh copy, so that no fault carries over to the next. One changed
        // field may break several rules, hence a search among the faults and not a comparison with
        // the whole list.
        std::string bytes = launcher;
        std::memcpy(bytes.data() + c.offset, &c.value, sizeof c.value);
        EXPECT_THAT(testsupport::PeImage(bytes).layoutFaults(), Contains(HasSubstr(c.named)));
    }
}

// Each test gets a temporary directory and an image named Hello of its own, changes the branding
// or the launcher in it and then lays it out. Changes must come before layOut(), which works with
// the image as it stands at the call.
class ExecutableBranding : public ::testing::Test {
protected:
    // Checks the layout of each copy on the way, so a test that goes through here needs no such
    // check. The test that runs the tool as a process has to call it itself.
    AppImageLayout layOut() {
        AppImageLayout layout = image.layOut(dest());
        expectLaidOutForWindows(layout.executable);
        return layout;
    }

    // Only names the directory and does not create it. expectRefused() depends on that, and a test
    // that lays out in a loop must remove the directory after each round.
    tstring dest() const { return dir / L"image"; }

    // Passes when layOut() throws a std::runtime_error that contains the message and the
    // destination does not exist afterwards. It therefore cannot follow a successful layOut() in
    // the same test unless the directory is removed first.
    void expectRefused(const std::string& message) {
        try {
            layOut();
            ADD_FAILURE() << "not refused";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr(message));
        }
        EXPECT_FALSE(fs::exists(fs::path(dest()))) << "something was laid out";
    }

    // The branded copy still starts its runtime.
    void expectStarts(const tstring& executable) const {
        const testsupport::ProcessResult run =
            testsupport::runProcess(executable, {},
                                    testsupport::LaunchEnvironment()
                                        .set(L"STOVEL_PROBE_RECORD", dir / L"record.txt")
                                        .variables());
        // The exit code alone decides; the error output is there to explain a failure.
        EXPECT_EQ(run.exitCode, 0u) << run.err;
    }

    const testsupport::TempDir dir;
    AppImage image = testsupport::probeImage(L"Hello");
    // The two images differ in colour as well as in size, so the first pixel tells which of them
    // the system has loaded.
    const std::string smallImage = bitmapIconImage(16, 0xFF2060A0);
    const std::string largeImage = bitmapIconImage(32, 0xFFA06020);
};

TEST_F(ExecutableBranding, GivesTheCopyTheIconAndEveryVersionFieldAndKeepsItWorking) {
    const std::string image48 = bitmapIconImage(48, 0xFF40C040);
    image.branding.iconFile =
        dir.writeFile(L"hello.ico", iconFile({{16, smallImage}, {32, largeImage}, {48, image48}}));
    image.branding.version = L"2.5.7.9";
    image.branding.vendor = L"Example Corp.";
    image.branding.description = L"Hello, the greeting application";
    image.branding.copyright = L"\u00a9 2026 Example Corp.";
    image.branding.productName = L"Hello \u00e9t\u00e9";
    const AppImageLayout layout = layOut();

    const testsupport::ResourceModule module = testsupport::loadResources(layout.executable);
    ASSERT_TRUE(module);
    // One group, numbered 1: the number under which loadIcon() asks for it too.
    EXPECT_THAT(testsupport::resourceNames(module.get(), RT_GROUP_ICON), ElementsAre(L"#1"));
    const std::vector<GroupIconEntry> entries = testsupport::iconGroupEntries(
        testsupport::resourceBytes(module.get(), RT_GROUP_ICON, MAKEINTRESOURCEW(1)));
    ASSERT_EQ(entries.size(), 3u);
    // The launcher's own seven images are gone, not left behind unnamed by any group.
    EXPECT_EQ(testsupport::resourceNames(module.get(), RT_ICON).size(), 3u);
    struct Expected {
        int size;
        std::string bytes;
        DWORD colour;
    };
    const Expected expected[] = {
        {16, smallImage, 0x2060A0}, {32, largeImage, 0xA06020}, {48, image48, 0x40C040}};
    // The entries are expected in the order of the icon file. The count asserted above keeps the
    // index inside the table of three.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(expected[i].size);
        EXPECT_EQ(entries[i].width, expected[i].size);
        EXPECT_EQ(entries[i].bitCount, 32);
        EXPECT_EQ(
            testsupport::resourceBytes(module.get(), RT_ICON, MAKEINTRESOURCEW(entries[i].id)),
            expected[i].bytes);
        // Equal bytes do not yet show that the system can use the group. Asked for 32 pixels it
        // must pick the image of colour 0xA06020; a scaled image of another size would show a
        // different colour.
        const LoadedIcon icon = loadIcon(module.get(), expected[i].size);
        EXPECT_EQ(icon.width, expected[i].size);
        EXPECT_EQ(icon.height, expected[i].size);
        EXPECT_EQ(icon.colour, expected[i].colour);
    }
    const testsupport::ResourceModule launcher =
        testsupport::loadResources(image.launcherExecutable);
    ASSERT_TRUE(launcher);
    // The manifest is not part of the branding, so it is compared with the one in the launcher
    // that the copy was made from.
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

    expectStarts(layout.executable);
}

// Task Manager and the taskbar show FileDescription, Add/Remove Programs the product: the
// launcher's own names and version must never show for the packager's application.
TEST_F(ExecutableBranding, WithoutBrandingTheCopyNamesTheApplicationAndNothingOfOurs) {
    const AppImageLayout layout = layOut();
    const std::vector<char> block = testsupport::versionInfo(layout.executable);
    EXPECT_EQ(versionString(block, L"FileDescription"), L"Hello");
    EXPECT_EQ(versionString(block, L"ProductName"), L"Hello");
    EXPECT_EQ(versionString(block, L"InternalName"), L"Hello.exe");
    EXPECT_EQ(versionString(block, L"OriginalFilename"), L"Hello.exe");
    for (const wchar_t* name :
         {L"CompanyName", L"LegalCopyright", L"FileVersion", L"ProductVersion"}) {
        EXPECT_EQ(versionString(block, name), L"<none>") << tstrings::toUtf8(tstring(name));
    }
    // The four halves joined by "or" are 0 only if each of them is 0, so one comparison covers the
    // file version and the product version.
    const VS_FIXEDFILEINFO fixed = testsupport::fixedVersionInfo(block);
    EXPECT_EQ(fixed.dwFileVersionMS | fixed.dwFileVersionLS | fixed.dwProductVersionMS |
                  fixed.dwProductVersionLS,
              0u);
    // The block stores its text as UTF-16, so the name is searched for as UTF-16 bytes, two for
    // each character. The search covers the whole block, including strings that no check above
    // asks for by name.
    const std::u16string ours = u"Stovel";
    const std::string oursBytes(reinterpret_cast<const char*>(ours.data()), ours.size() * 2);
    EXPECT_EQ(std::string(block.begin(), block.end()).find(oursBytes), std::string::npos);

    expectStarts(layout.executable);
}

TEST_F(ExecutableBranding, GivenFieldsJoinTheApplicationsNames) {
    image.branding.vendor = L"Example Corp.";
    image.branding.version = L"3.1.4";
    const AppImageLayout layout = layOut();

    const std::vector<char> block = testsupport::versionInfo(layout.executable);
    EXPECT_EQ(versionString(block, L"CompanyName"), L"Example Corp.");
    EXPECT_EQ(versionString(block, L"ProductName"), L"Hello");
    EXPECT_EQ(versionString(block, L"FileDescription"), L"Hello");
    EXPECT_EQ(versionString(block, L"LegalCopyright"), L"<none>");
    EXPECT_EQ(versionString(block, L"FileVersion"), L"3.1.4");
    // A version of three numbers gets 0 as its fourth: the LS half of 3.1.4 holds 4 in the high
    // word and 0 in the low one.
    EXPECT_EQ(testsupport::fixedVersionInfo(block).dwFileVersionLS,
              static_cast<DWORD>(MAKELONG(0, 4)));

    const testsupport::ResourceModule copy = testsupport::loadResources(layout.executable);
    const testsupport::ResourceModule launcher =
        testsupport::loadResources(image.launcherExecutable);
    ASSERT_TRUE(copy && launcher);
    // Without an icon file the group must stay the launcher's byte for byte, including the ids by
    // which it refers to its images.
    EXPECT_EQ(testsupport::resourceBytes(copy.get(), RT_GROUP_ICON, MAKEINTRESOURCEW(1)),
              testsupport::resourceBytes(launcher.get(), RT_GROUP_ICON, MAKEINTRESOURCEW(1)));
}

// Each field of the version block given alone to the tool: the copy gets that field
// and the application's names (NAME, NAME.exe) and nothing else: no field, and no
// numeric version, of the launcher's own.
TEST_F(ExecutableBranding, TheToolGivenOneVersionFieldSetsItBesideTheNames) {
    struct Case {
        tstring option;
        tstring value;
        // The strings that must take the given value; the others are compared with the table of
        // unchanged ones.
        std::vector<tstring> changedStrings;
    };
    const Case cases[] = {
        {L"--app-version", L"4.0.2", {L"FileVersion", L"ProductVersion"}},
        {L"--vendor", L"Example Corp.", {L"CompanyName"}},
        {L"--description", L"Hello, the greeting application", {L"FileDescription"}},
        {L"--copyright", L"\u00a9 2026 Example Corp.", {L"LegalCopyright"}},
        {L"--product-name", L"Hello \u00e9t\u00e9", {L"ProductName"}},
    };
    // The values of a copy with no branding at all, the same as in the test without branding
    // above. A change of those defaults has to be made in both places.
    const std::map<tstring, tstring> unchanged = {
        {L"CompanyName", L"<none>"}, {L"FileDescription", L"Hello"},
        {L"FileVersion", L"<none>"}, {L"LegalCopyright", L"<none>"},
        {L"ProductName", L"Hello"},  {L"ProductVersion", L"<none>"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(tstrings::toUtf8(c.option));
        // The option becomes part of the directory name, as in "image--vendor", so each run has a
        // destination of its own and nothing needs removing in between.
        const tstring imageDir = dir / (L"image" + c.option);
        // Runs the built tool and so covers the way from the command line to the version block. Of
        // the fixture's image only the path of the launcher is used.
        const testsupport::ProcessResult run = testsupport::runProcess(
            testsupport::builtFile(L"stovel-image.exe"),
            {L"--launcher", image.launcherExecutable, L"--name", L"Hello", L"--dest", imageDir,
             L"--runtime-dir-value", L"runtime", L"--main-class", L"org.example.Main",
             L"--main-class-elsewhere", c.option, c.value});
        ASSERT_EQ(run.exitCode, 0u) << run.err;
        expectLaidOutForWindows(imageDir + L"\\Hello.exe");
        const std::vector<char> block = testsupport::versionInfo(imageDir + L"\\Hello.exe");

        for (const auto& [name, value] : unchanged) {
            // With --app-version both FileVersion and ProductVersion must read 4.0.2 and the other
            // four keep their defaults; with --vendor only CompanyName changes.
            const bool changed = std::find(c.changedStrings.begin(), c.changedStrings.end(),
                                           name) != c.changedStrings.end();
            EXPECT_EQ(versionString(block, name), changed ? c.value : value)
                << tstrings::toUtf8(name);
        }
        EXPECT_EQ(versionString(block, L"InternalName"), L"Hello.exe");
        EXPECT_EQ(versionString(block, L"OriginalFilename"), L"Hello.exe");
        const VS_FIXEDFILEINFO fixed = testsupport::fixedVersionInfo(block);
        if (c.option == L"--app-version") {
            // For 4.0.2 the MS half is 0x00040000 (4 and 0) and the LS half 0x00020000 (2 and the
            // absent fourth number).
            EXPECT_EQ(fixed.dwFileVersionMS, static_cast<DWORD>(MAKELONG(0, 4)));
            EXPECT_EQ(fixed.dwFileVersionLS, static_cast<DWORD>(MAKELONG(0, 2)));
            EXPECT_EQ(fixed.dwProductVersionMS, static_cast<DWORD>(MAKELONG(0, 4)));
            EXPECT_EQ(fixed.dwProductVersionLS, static_cast<DWORD>(MAKELONG(0, 2)));
        } else {
            EXPECT_EQ(fixed.dwFileVersionMS | fixed.dwFileVersionLS, 0u);
        }
    }
}

TEST_F(ExecutableBranding, RefusesABrokenIconFileBeforeLayingOutAnything) {
    const std::string good = iconFile({{16, smallImage}});
    // The six header bytes alone. The count is a little-endian word at byte 4 with the value 1, so
    // clearing its low byte makes it 0.
    std::string countZero = good.substr(0, 6);
    countZero[4] = '\0';
    std::string outside = good;
    // The directory entry still states the full length, so the only image now ends one byte behind
    // the end of the file.
    outside.resize(good.size() - 1);
    std::string notAnImage = good;
    // With one image the data starts at 6 + 16 = 22, with the size field of the bitmap header. Its
    // low byte changes from 40 to 88 ('X'), which fits neither that header nor the signature of a
    // PNG image.
    notAnImage[6 + 16] = 'X';
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    // The cursor row gives the length 6 explicitly, because its first zero byte would otherwise
    // end the string. The cut directory keeps 12 bytes: the header and 6 of the 16 bytes of its
    // entry.
    const Case cases[] = {
        {"empty", "", "it is shorter than the header of an icon file"},
        {"text", "not an icon at all", "it does not start like an icon file"},
        {"a cursor", std::string("\0\0\2\0\1\0", 6) + good.substr(6),
         "it does not start like an icon file"},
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
    // The path is only composed and no file is written, so this one fails at reading and gets the
    // message of the file error.
    image.branding.iconFile = dir / L"missing.ico";
    expectRefused("Failed to read \"" + tstrings::toUtf8(*image.branding.iconFile) +
                  "\" file: No such file or directory");
}

TEST_F(ExecutableBranding, RefusesAMalformedVersionBeforeLayingOutAnything) {
    // The rows cover too few and too many numbers, an empty one, a letter, a trailing dot, a
    // leading space and sign, and 65536, one above the limit. The last row is refused for its
    // leading zeros, although the value 3 would fit.
    for (const wchar_t* version : {L"", L"1", L"1.2", L"1.2.3.4.5", L"1..3", L"1.2.x", L"1.2.3.",
                                   L" 1.2.3", L"-1.2.3", L"65536.0.0", L"1.2.000003"}) {
        SCOPED_TRACE(tstrings::toUtf8(version));
        image.branding.version = version;
        expectRefused("The version \"" + tstrings::toUtf8(version) +
                      "\" is not of the form X.Y.Z or X.Y.Z.W with numbers from 0 to 65535");
    }
}

// Only the launcher is exchanged. The copy is still called Hello.exe, since its name comes from
// the image and not from the launcher.
TEST_F(ExecutableBranding, BrandsTheConsoleLauncherToo) {
    image.launcherExecutable = testsupport::builtFile(testsupport::consoleLauncher);
    image.branding.productName = L"Hello CLI";
    const std::vector<char> block = testsupport::versionInfo(layOut().executable);
    EXPECT_EQ(versionString(block, L"ProductName"), L"Hello CLI");
    EXPECT_EQ(versionString(block, L"OriginalFilename"), L"Hello.exe");
}

// Finds the relocations through the directory in the optional header, not through the section's
// name. After a move this shows whether the header still points to the right bytes.
std::string baseRelocations(const std::string& executable) {
    const IMAGE_DATA_DIRECTORY directory =
        testsupport::PeImage(executable)
            .nt()
            .OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
    return testsupport::PeImage(executable).atAddress(directory.VirtualAddress, directory.Size);
}

// What lies from the COFF symbol table that the file header names to the end: the
// symbol table and the string table of the long section names.
std::string symbolTableAndBehind(const std::string& executable) {
    const DWORD symbolTable = testsupport::PeImage(executable).nt().FileHeader.PointerToSymbolTable;
    // An offset at or behind the end gives an empty string; substr would throw for one behind it.
    return symbolTable < executable.size() ? executable.substr(symbolTable) : std::string();
}

// A long description grows the resource section and a small icon in place of the
// launcher's seven shrinks it; the sections behind it move either way.
TEST_F(ExecutableBranding, TheCopyKeepsItsSymbolTableAndAValidChecksumWhenTheSectionsMove) {
    const tstring smallIcon = dir.writeFile(L"small.ico", iconFile({{16, smallImage}}));
    for (const tstring& launcher : {testsupport::guiLauncher, testsupport::consoleLauncher}) {
        for (const bool grows : {true, false}) {
            SCOPED_TRACE(tstrings::toUtf8(launcher) + (grows ? ", grown" : ", shrunk"));
            image.launcherExecutable = testsupport::builtFile(launcher);
            // Clears what the round before has set. Without this the shrinking round would still
            // carry the long description.
            image.branding = {};
            if (grows) {
                // In UTF-16 the 20000 characters take 40000 bytes, well above the growth of 20000
                // that is asserted below.
                image.branding.description = tstring(20000, L'd');
            } else {
                image.branding.iconFile = smallIcon;
            }
            const AppImageLayout layout = layOut();

            const std::string original = testsupport::readFile(image.launcherExecutable);
            const std::string copy = testsupport::readFile(layout.executable);
            if (grows) {
                ASSERT_GT(copy.size(), original.size() + 20000);
            } else {
                // The sizes are unsigned, so the margin is added on the left; subtracting it on
                // the right could wrap round for a small file.
                ASSERT_LT(copy.size() + 8000, original.size());
            }
            // Makes sure that there is something to compare: two empty strings would pass the next
            // check. The 15 bytes are the 14 characters of the name and its closing zero.
            EXPECT_THAT(symbolTableAndBehind(original),
                        HasSubstr(std::string(".gnu_debuglink\0", 15)));
            const std::string symbols = symbolTableAndBehind(copy);
            // Compared inside EXPECT_TRUE, so that a difference does not print both tables in
            // full.
            EXPECT_TRUE(symbols == symbolTableAndBehind(original))
                << "the copy's symbol table pointer names " << symbols.size()
                << " bytes to the end";
            // The image ends where its last section does, and its initialized data grew or
            // shrank by what the resource section did.
            const testsupport::PeImage before(original);
            const testsupport::PeImage after(copy);
            const IMAGE_SECTION_HEADER last = after.sectionHeaders().back();
            const DWORD alignment = after.nt().OptionalHeader.SectionAlignment;
            // Rounds the end of the last section up to the section alignment: with 0x1000, an end
            // at 0x6C010 becomes 0x6D000, while one at 0x6D000 stays.
            EXPECT_EQ(after.nt().OptionalHeader.SizeOfImage,
                      (last.VirtualAddress + last.Misc.VirtualSize + alignment - 1) / alignment *
                          alignment);
            // Six bytes take in the zero behind ".rsrc", so a longer name with the same start does
            // not match. The section must exist, because the result of the search is dereferenced
            // at once.
            const auto resources = [](const testsupport::PeImage& executable) {
                const std::vector<IMAGE_SECTION_HEADER> sections = executable.sectionHeaders();
                return *std::find_if(sections.begin(), sections.end(),
                                     [](const IMAGE_SECTION_HEADER& section) {
                                         return std::memcmp(section.Name, ".rsrc", 6) == 0;
                                     });
            };
            // Both sides are unsigned. When the section shrinks, both differences wrap round in
            // the same way and can still be compared.
            EXPECT_EQ(after.nt().OptionalHeader.SizeOfInitializedData -
                          before.nt().OptionalHeader.SizeOfInitializedData,
                      resources(after).SizeOfRawData - resources(before).SizeOfRawData);
            const IMAGE_SECTION_HEADER written = resources(after);
            // The padding checked next is the difference of these two sizes, which would wrap
            // round if the first were the larger.
            ASSERT_LE(written.Misc.VirtualSize, written.SizeOfRawData);
            EXPECT_EQ(copy.substr(written.PointerToRawData + written.Misc.VirtualSize,
                                  written.SizeOfRawData - written.Misc.VirtualSize)
                          .find_first_not_of('\0'),
                      std::string::npos)
                << "the resource section's padding is not zero";
            // Keeps the comparison below from passing on two directories that are empty or nearly
            // so.
            EXPECT_GT(baseRelocations(original).size(), 1000u);
            // Relocation blocks hold the addresses of the places to be patched and not their own,
            // so their bytes stay equal although the section they lie in moves.
            EXPECT_TRUE(baseRelocations(copy) == baseRelocations(original))
                << "the copy's base relocation directory names other bytes";
            DWORD stored = 0;
            DWORD computed = 0;
            // Gives both the checksum stored in the header and the one computed over the file, so
            // the test needs no calculation of its own.
            ASSERT_EQ(MapFileAndCheckSumW(layout.executable.c_str(), &stored, &computed),
                      static_cast<DWORD>(CHECKSUM_SUCCESS));
            EXPECT_EQ(stored, computed);
            EXPECT_NE(stored, 0u);
            expectStarts(layout.executable);
            // The next round lays out to the same directory and must find it gone.
            fs::remove_all(fs::path(dest()));
        }
    }
}

// A launcher of any length, here with bytes behind its sections that make it odd or
// leave it short of a multiple of 8: the copy has the length a signature pads it to, so
// that removing its signature gives it back and every reader computes one checksum.
TEST_F(ExecutableBranding, TheCopyHasTheLengthASignaturePadsItTo) {
    const std::string launcher = testsupport::readFile(image.launcherExecutable);
    // The lengths tested are meant relative to a multiple of 8. If the launcher had another
    // length, adding 1 or 4 bytes would not give them.
    ASSERT_EQ(launcher.size() % 8, 0u);
    image.branding.description = L"Padded";
    for (const std::size_t extra : {1, 4}) {
        SCOPED_TRACE(extra);
        image.launcherExecutable = dir.writeFile(L"launcher-" + std::to_wstring(extra) + L".exe",
                                                 launcher + std::string(extra, 'x'));
        const AppImageLayout layout = layOut();
        const std::string copy = testsupport::readFile(layout.executable);
        ASSERT_EQ(copy.size() % 8, 0u);
        // The bytes behind the sections are kept and zeros fill the last group of eight: one x and
        // seven zeros for 1, four and four for 4.
        EXPECT_EQ(copy.substr(copy.size() - 8),
                  std::string(extra, 'x') + std::string(8 - extra, '\0'));
        DWORD stored = 0;
        DWORD computed = 0;
        ASSERT_EQ(MapFileAndCheckSumW(layout.executable.c_str(), &stored, &computed),
                  static_cast<DWORD>(CHECKSUM_SUCCESS));
        EXPECT_EQ(stored, computed);
        fs::remove_all(fs::path(dest()));
    }
}

// A debug directory in a section behind the resources, as linkers write one with a
// build id: it moves with its section, and so does the debug data it names.
TEST_F(ExecutableBranding, TheDebugDirectoryAndItsDataMoveWithTheirSection) {
    std::string bytes = testsupport::readFile(image.launcherExecutable);
    const testsupport::PeImage headers(bytes);
    const IMAGE_SECTION_HEADER last = headers.sectionHeaders().back();
    IMAGE_DEBUG_DIRECTORY entry{};
    entry.Type = IMAGE_DEBUG_TYPE_CODEVIEW;
    // The four bytes of debug data are whatever the section already holds there; the test follows
    // only the addresses that lead to them.
    entry.SizeOfData = 4;
    // The data is taken to lie directly behind the 28-byte entry. The entry names the place twice,
    // as an address in memory and as an offset in the file, and both have to be corrected when the
    // section moves.
    entry.AddressOfRawData = last.VirtualAddress + sizeof entry;
    entry.PointerToRawData = last.PointerToRawData + sizeof entry;
    // This overwrites the first 28 bytes of the section, so the resulting program is only read
    // here and not started.
    std::memcpy(bytes.data() + last.PointerToRawData, &entry, sizeof entry);
    const IMAGE_DATA_DIRECTORY debug{last.VirtualAddress, sizeof entry};
    // The directories form an array of 8-byte records in the optional header; the index of the
    // debug directory selects its place.
    std::memcpy(bytes.data() + headers.ntOffset() +
                    offsetof(IMAGE_NT_HEADERS64, OptionalHeader.DataDirectory) +
                    IMAGE_DIRECTORY_ENTRY_DEBUG * sizeof debug,
                &debug, sizeof debug);
    image.launcherExecutable = dir.writeFile(L"with-debug-directory.exe", bytes);
    image.branding.description = tstring(20000, L'd');

    const std::string copy = testsupport::readFile(layOut().executable);
    const testsupport::PeImage moved(copy);
    const IMAGE_SECTION_HEADER movedLast = moved.sectionHeaders().back();
    // If the section had stayed where it was, the checks below would hold even for addresses that
    // nobody had adjusted.
    ASSERT_GT(movedLast.VirtualAddress, last.VirtualAddress);
    const IMAGE_DATA_DIRECTORY movedDebug =
        moved.nt().OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DEBUG];
    EXPECT_EQ(movedDebug.VirtualAddress, movedLast.VirtualAddress);
    IMAGE_DEBUG_DIRECTORY movedEntry{};
    const std::string entryBytes = moved.atAddress(movedDebug.VirtualAddress, sizeof movedEntry);
    // The copy below reads a full entry, so the string must have that length.
    ASSERT_EQ(entryBytes.size(), sizeof movedEntry) << entryBytes;
    std::memcpy(&movedEntry, entryBytes.data(), sizeof movedEntry);
    EXPECT_EQ(movedEntry.AddressOfRawData, movedLast.VirtualAddress + sizeof entry);
    // Address and file offset are checked one by one, since memory and file are aligned
    // differently and the two can move by different amounts.
    EXPECT_EQ(movedEntry.PointerToRawData, movedLast.PointerToRawData + sizeof entry);
}

// A launcher with resources of its packager's own, as the system's resource update adds
// them: named types and names, and one name in two languages.
TEST_F(ExecutableBranding, KeepsEveryResourceItDoesNotBrand) {
    const tstring launcher = dir / L"extended.exe";
    ASSERT_TRUE(CopyFileW(image.launcherExecutable.c_str(), launcher.c_str(), FALSE));
    {
        // FALSE keeps the resources the launcher already has; TRUE would drop them before the
        // first addition.
        UniqueResourceUpdate update(BeginUpdateResourceW(launcher.c_str(), FALSE));
        ASSERT_TRUE(update);
        // The three pairs combine a named type with a named entry, a named type with a numbered
        // entry and a numbered type with a named entry.
        const std::pair<LPCWSTR, LPCWSTR> names[] = {
            {L"ZETA", L"SECOND"}, {L"ALPHA", MAKEINTRESOURCEW(7)}, {RT_RCDATA, L"GREETING"}};
        std::string data = "packager's data";
        for (const auto& [type, name] : names) {
            for (const WORD language : {WORD{0x0407}, WORD{0x040C}}) {
                // The data grows by one letter with each resource, 'c' for 0x0407 (1031 % 7 = 2)
                // and 'a' for 0x040C (1036 % 7 = 0). All six thus differ, and resources that
                // changed places would be noticed.
                data += static_cast<char>('a' + language % 7);
                ASSERT_TRUE(UpdateResourceW(update.get(), type, name, language, data.data(),
                                            static_cast<DWORD>(data.size())));
            }
        }
        // EndUpdateResourceW closes the handle, so the guard has to give it up first or it would
        // be ended twice. FALSE writes the changes, TRUE would discard them.
        ASSERT_TRUE(EndUpdateResourceW(update.release(), FALSE));
    }
    image.launcherExecutable = launcher;
    image.branding.iconFile = dir.writeFile(L"hello.ico", iconFile({{16, smallImage}}));
    image.branding.version = L"1.2.3";
    const AppImageLayout layout = layOut();

    ResourceMap kept = allResources(launcher);
    ResourceMap copy = allResources(layout.executable);
    for (ResourceMap* map : {&kept, &copy}) {
        for (auto i = map->begin(); i != map->end();) {
            const tstring& type = std::get<0>(i->first);
            // Types 3, 14 and 16 are the icon images, the icon groups and the version block, the
            // ones that this branding replaces. erase() returns the following element, so the loop
            // never steps on from a removed one.
            i = type == L"#3" || type == L"#14" || type == L"#16" ? map->erase(i) : std::next(i);
        }
    }
    EXPECT_EQ(kept.size(), 7u); // the manifest and the six of the packager
    // The maps compare keys and bytes, so a resource that is lost, added, altered or out of reach
    // of the system's lookup makes them differ.
    EXPECT_EQ(copy, kept);
}

// The code may address a section by its place: such a section behind the resources
// keeps the copy from getting a resource section of another size.
TEST_F(ExecutableBranding, RefusesALauncherWithASectionThatCannotMoveBehindTheResources) {
    std::string bytes = testsupport::readFile(image.launcherExecutable);
    const std::size_t relocations = bytes.find(std::string(".reloc\0\0", 8));
    // The first match must be the name in the section table near the start of the file, not the
    // same bytes in some section's data. A search without a match gives npos, which fails here as
    // well.
    ASSERT_LT(relocations, 0x400u);
    DWORD characteristics = 0;
    // The flags lie at byte 36 of a section header, and the header starts with the name that was
    // found.
    std::memcpy(&characteristics, bytes.data() + relocations + 36, sizeof characteristics);
    // Just the write flag is added; name, place and contents stay the same, so this flag alone
    // must bring about the refusal.
    characteristics |= IMAGE_SCN_MEM_WRITE;
    std::memcpy(bytes.data() + relocations + 36, &characteristics, sizeof characteristics);
    image.launcherExecutable = dir.writeFile(L"writable-relocations.exe", bytes);
    // One icon in place of the launcher's seven gives the resource section another size, and only
    // then would the section behind it have to move.
    image.branding.iconFile = dir.writeFile(L"hello.ico", iconFile({{16, smallImage}}));
    expectRefused("\"" + tstrings::toUtf8(image.launcherExecutable) +
                  "\" is no usable executable: its section \".reloc\" lies behind the resource "
                  "section and may be used by the program at its address");
}

// The version block read and written again without a change is the same bytes: every
// node, the fixed part and the translation stay as the resource compiler wrote them.
TEST_F(ExecutableBranding, ReadsAndWritesTheLaunchersVersionBlockAsItIs) {
    const testsupport::ResourceModule launcher =
        testsupport::loadResources(image.launcherExecutable);
    ASSERT_TRUE(launcher);
    const std::string block =
        testsupport::resourceBytes(launcher.get(), RT_VERSION, MAKEINTRESOURCEW(1));
    // An empty block would leave nothing to compare.
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(VersionResource::parse(block, L"launcher").bytes(), block);
}

// A node whose value claims more bytes than the node holds (here the fixed part) keeps
// what it holds: a string set in the block is written after it and reads back.
TEST(VersionBlock, AStringSetAfterAValueLongerThanItsNodeReadsBack) {
    std::string block = VersionResource().bytes();
    // Bytes 2 and 3 are the root node's second word, the length of its value. They now read
    // 0x3400, or 13312 bytes.
    block[2] = '\0';
    block[3] = '\x34';
    VersionResource read = VersionResource::parse(block, L"x.exe");
    read.setString(L"FileDescription", L"Demo");
    // Parses the written bytes once more, so the string has to survive the writing and not merely
    // sit in the object that was changed.
    const std::map<tstring, tstring> strings =
        VersionResource::parse(read.bytes(), L"x.exe").strings();
    // at() throws for a missing key; asking count() first turns that into an ordinary mismatch
    // that shows "(none)".
    EXPECT_EQ(strings.count(L"FileDescription") ? strings.at(L"FileDescription") : L"(none)",
              L"Demo");
}

// A resource directory of so many named and numbered entries, followed by the entries
// given (names or numbers, and where they point).
std::string directory(WORD named, WORD numbered,
                      std::initializer_list<std::pair<DWORD, DWORD>> entries) {
    // Twelve zero bytes stand for the fields in front of the two counts, so the header has 16
    // bytes and each entry adds 8. The counts are taken as given and not derived from the entries,
    // which lets a test announce more than it supplies.
    std::string bytes(12, '\0');
    appendRaw(bytes, named);
    appendRaw(bytes, numbered);
    for (const auto& [id, target] : entries) {
        // The top bit is a flag in both numbers: in the id it marks the offset of a name, in the
        // target the offset of a further directory. Without it they are a plain number and the
        // offset of a data entry.
        appendRaw(bytes, id);
        appendRaw(bytes, target);
    }
    return bytes;
}

// Resource sections and version blocks that a broken or hostile file may hold are
// refused with a message, never read beyond their end or without an end.
TEST_F(ExecutableBranding, RefusesMalformedResources) {
    // Types, names, languages and a data entry at 0x48 (16 + 8 bytes per directory).
    std::string dataOutside = directory(0, 1, {{3, 0x80000018}}) +
                              directory(0, 1, {{1, 0x80000030}}) + directory(0, 1, {{0x409, 0x48}});
    // The three directories take 3 * 24 = 0x48 bytes and the data entry 16 more, so the section
    // ends at 0x58. With the section at address 0x1000, the data of 64 bytes would start exactly
    // at that end.
    appendRaw(dataOutside, DWORD{0x1000 + 0x58});
    appendRaw(dataOutside, DWORD{64});
    dataOutside.append(8, '\0');
    std::string truncatedBlock = VersionResource().bytes();
    // The length words in the nodes still count the eight bytes that are removed here.
    truncatedBlock.resize(truncatedBlock.size() - 8);
    struct Case {
        const char* what;
        // Holds the reading back until the loop calls it inside its try block; done while the
        // table is built, the exception would end the test.
        std::function<void()> read;
        const char* message;
    };
    const Case cases[] = {
        {"a directory that lists itself",
         [] {
             // The target is the directory flag with offset 0, which leads back to the root
             // directory.
             ResourceTree::read(directory(0, 1, {{3, 0x80000000}}), 0x1000, L"x.exe");
         },
         "a resource directory is listed twice"},
        {"more entries than the section holds",
         [] {
             // Five entries need 16 + 40 = 56 bytes, but with the one supplied the section has
             // only 24.
             ResourceTree::read(directory(0, 5, {{3, 0x80000000}}), 0x1000, L"x.exe");
         },
         "a resource directory ends outside the resource section"},
        {"a name outside the section",
         [] {
             // The flag in the id makes it a name at offset 0x1000, far behind the 24 bytes of
             // this section.
             ResourceTree::read(directory(1, 0, {{0x80001000, 0x80000000}}), 0x1000, L"x.exe");
         },
         "a resource name lies outside the resource section"},
        {"data outside the section", [&] { ResourceTree::read(dataOutside, 0x1000, L"x.exe"); },
         "the data of a resource lies outside the resource section"},
        {"a data entry in place of the names",
         [] {
             // The target 0x18 lacks the directory flag and so names a data entry, the 16 zero
             // bytes behind the directory. It lies inside the section; what is wrong is that it
             // stands on the level of the types.
             ResourceTree::read(directory(0, 1, {{3, 0x18}}) + std::string(16, '\0'), 0x1000,
                                L"x.exe");
         },
         "its resource directory is not one of types, names and languages"},
        {"a cut version block", [&] { VersionResource::parse(truncatedBlock, L"x.exe"); },
         "The version block of \"x.exe\" cannot be read: a node lies outside the block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.read();
            ADD_FAILURE() << "not refused";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
    }
}

// Named and numbered types and names, several languages: read back as written, and
// every entry found where the system's binary search looks for it.
TEST_F(ExecutableBranding, ResourceSectionsReadBackAsWritten) {
    using ResourceTree::Id;
    // A named id has the flag set, the number 0 and its text; Id::of() gives the numbered kind,
    // whose text is empty.
    const Id named{true, 0, u"ZETA"};
    const Id other{true, 0, u"ALPHA"};
    // The list is in no sorted order, so the order expected below cannot simply be that of the
    // input.
    const std::vector<ResourceTree::Resource> resources = {
        {Id::of(10), Id::of(5), 0x409, 0, "five"},  {named, Id::of(1), 0x407, 1252, "zeta"},
        {Id::of(10), other, 0x40C, 0, "alpha fr"},  {Id::of(10), other, 0x407, 0, "alpha de"},
        {other, named, 0, 0, std::string(3, '\0')}, {Id::of(3), Id::of(2), 0x409, 0, "icon"},
    };
    // Data entries hold addresses and not offsets into the section, so writing and reading must be
    // given the same section address.
    const std::string section = ResourceTree::write(resources, 0x6C000);
    const std::vector<ResourceTree::Resource> read = ResourceTree::read(section, 0x6C000, L"x.exe");
    std::vector<std::tuple<std::u16string, std::uint32_t, std::u16string, std::uint32_t,
                           std::uint32_t, std::uint32_t, std::string>>
        order;
    for (const ResourceTree::Resource& r : read) {
        order.emplace_back(r.type.text, r.type.number, r.name.text, r.name.number, r.language,
                           r.codePage, r.bytes);
    }
    using Row = decltype(order)::value_type;
    // On each level names come before numbers and both are sorted: the types are ALPHA, ZETA, 3,
    // 10, and inside type 10 the name ALPHA precedes the number 5, with language 0x407 before
    // 0x40C. The three zero bytes show that length counts and not a terminator.
    EXPECT_THAT(order, ElementsAre(Row{u"ALPHA", 0, u"ZETA", 0, 0, 0, std::string(3, '\0')},
                                   Row{u"ZETA", 0, u"", 1, 0x407, 1252, "zeta"},
                                   Row{u"", 3, u"", 2, 0x409, 0, "icon"},
                                   Row{u"", 10, u"ALPHA", 0, 0x407, 0, "alpha de"},
                                   Row{u"", 10, u"ALPHA", 0, 0x40C, 0, "alpha fr"},
                                   Row{u"", 10, u"", 5, 0x409, 0, "five"}));
}

} // namespace

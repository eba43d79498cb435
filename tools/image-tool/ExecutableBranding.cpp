#include "ExecutableBranding.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>

#include "ErrorHandling.h"
#include "FileBytes.h"
#include "PeFile.h"
#include "UniqueHandle.h"
#include "VersionString.h"
#include "WinErrorHandling.h"

namespace {

// The layout of an .ico file: a header, a directory entry per image, the images.
#pragma pack(push, 2)
struct IconFileHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
struct IconFileEntry {
    BYTE width;
    BYTE height;
    BYTE colorCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytesInRes;
    DWORD imageOffset;
};
// The icon group resource has the same header and, per image, the resource id of the
// image in place of its file offset.
struct GroupIconEntry {
    BYTE width;
    BYTE height;
    BYTE colorCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytesInRes;
    WORD id;
};
#pragma pack(pop)

constexpr WORD iconFileType = 1;
constexpr WORD resourceLanguage = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
// The icon group of the launcher; its images are numbered from 1.
const LPCWSTR iconGroupName = MAKEINTRESOURCEW(1);
const LPCWSTR versionBlockName = MAKEINTRESOURCEW(VS_VERSION_INFO);

[[noreturn]] void refuseIconFile(const tstring& path, const tstring& reason) {
    throw LxError<std::runtime_error>(tstrings::TextBuilder()
        << L"The icon file \"" << path << L"\" cannot be used: " << reason, THIS_LOCATION);
}

std::string readIconFile(const tstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    if (!in) {
        refuseIconFile(path, L"it cannot be read");
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An icon image is a PNG file or a device-independent bitmap with its header.
bool isIconImage(const std::string& bytes) {
    static const char pngSignature[] = "\x89PNG\r\n\x1a\n";
    DWORD bitmapHeaderSize = 0;
    if (bytes.size() >= sizeof bitmapHeaderSize) {
        std::memcpy(&bitmapHeaderSize, bytes.data(), sizeof bitmapHeaderSize);
    }
    return bytes.compare(0, 8, pngSignature, 8) == 0 ||
           (bytes.size() >= sizeof(BITMAPINFOHEADER) &&
            bitmapHeaderSize == sizeof(BITMAPINFOHEADER));
}

std::vector<ExecutableBranding::IconImage> loadIconImages(const tstring& path) {
    const std::string file = readIconFile(path);
    IconFileHeader header{};
    if (file.size() < sizeof header) {
        refuseIconFile(path, L"it is shorter than the header of an icon file");
    }
    std::memcpy(&header, file.data(), sizeof header);
    if (header.reserved != 0 || header.type != iconFileType) {
        refuseIconFile(path, L"it does not start like an icon file");
    }
    if (header.count == 0) {
        refuseIconFile(path, L"it holds no images");
    }
    const std::size_t directoryEnd = sizeof header + header.count * sizeof(IconFileEntry);
    if (file.size() < directoryEnd) {
        refuseIconFile(path, L"it ends inside its list of images");
    }

    std::vector<ExecutableBranding::IconImage> images;
    for (std::size_t i = 0; i < header.count; ++i) {
        IconFileEntry entry{};
        std::memcpy(&entry, file.data() + sizeof header + i * sizeof entry, sizeof entry);
        const unsigned long long imageEnd =
            static_cast<unsigned long long>(entry.imageOffset) + entry.bytesInRes;
        if (entry.bytesInRes == 0 || entry.imageOffset < directoryEnd || imageEnd > file.size()) {
            refuseIconFile(path, L"image " + std::to_wstring(i + 1) + L" lies outside the file");
        }
        std::string bytes = file.substr(entry.imageOffset, entry.bytesInRes);
        if (!isIconImage(bytes)) {
            refuseIconFile(path, L"image " + std::to_wstring(i + 1) +
                                     L" is neither a PNG image nor a bitmap");
        }
        images.push_back({entry.width, entry.height, entry.colorCount, entry.planes,
                          entry.bitCount, std::move(bytes)});
    }
    return images;
}

// The strings of a version block that the branding writes, in the order written.
const tstring versionStringNames[] = {L"CompanyName",     L"FileDescription", L"FileVersion",
                                      L"InternalName",    L"LegalCopyright",  L"OriginalFilename",
                                      L"ProductName",     L"ProductVersion"};

struct VersionBlock {
    VS_FIXEDFILEINFO fixed{};
    WORD language = resourceLanguage;
    WORD codePage = 1200;  // UTF-16
    std::map<tstring, tstring> strings;
};

// What the executable's version block says now; a plain application's defaults when it
// has none.
VersionBlock readVersionBlock(const tstring& executable) {
    VersionBlock block;
    block.fixed.dwSignature = VS_FFI_SIGNATURE;
    block.fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
    block.fixed.dwFileFlagsMask = VS_FFI_FILEFLAGSMASK;
    block.fixed.dwFileOS = VOS_NT_WINDOWS32;
    block.fixed.dwFileType = VFT_APP;

    DWORD ignored = 0;
    std::vector<char> data(GetFileVersionInfoSizeW(executable.c_str(), &ignored));
    if (data.empty() || !GetFileVersionInfoW(executable.c_str(), 0,
                                             static_cast<DWORD>(data.size()), data.data())) {
        return block;
    }
    void* value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(data.data(), L"\\", &value, &length) && length >= sizeof block.fixed) {
        std::memcpy(&block.fixed, value, sizeof block.fixed);
    }
    if (VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &value, &length) &&
        length >= 2 * sizeof(WORD)) {
        const auto* translation = static_cast<const WORD*>(value);
        block.language = translation[0];
        block.codePage = translation[1];
    }
    const tstring table = tstrings::formatPrintf(L"\\StringFileInfo\\%04X%04X\\",
                                                 block.language, block.codePage);
    for (const tstring& name : versionStringNames) {
        if (VerQueryValueW(data.data(), (table + name).c_str(), &value, &length) && length > 0) {
            block.strings[name] = static_cast<const wchar_t*>(value);
        }
    }
    return block;
}

void padTo32Bits(std::string& bytes) {
    bytes.resize((bytes.size() + 3) & ~std::size_t(3), '\0');
}

std::string wideBytes(const tstring& text) {
    const tstring terminated = text + L'\0';
    return std::string(reinterpret_cast<const char*>(terminated.data()),
                       terminated.size() * sizeof(wchar_t));
}

// One node of a version resource: its length, the length of its value (in characters
// for text, in bytes otherwise), its type (1 text, 0 binary), its key, its value and its
// children, each of the last three starting at a 32-bit boundary.
std::string versionNode(const tstring& key, WORD type, const std::string& value,
                        WORD valueLength, const std::vector<std::string>& children = {}) {
    std::string node(3 * sizeof(WORD), '\0');
    node += wideBytes(key);
    padTo32Bits(node);
    node += value;
    for (const std::string& child : children) {
        padTo32Bits(node);
        node += child;
    }
    const WORD header[3] = {static_cast<WORD>(node.size()), valueLength, type};
    std::memcpy(node.data(), header, sizeof header);
    return node;
}

std::string versionResource(const VersionBlock& block) {
    std::vector<std::string> strings;
    for (const tstring& name : versionStringNames) {
        const auto value = block.strings.find(name);
        if (value != block.strings.end()) {
            strings.push_back(versionNode(name, 1, wideBytes(value->second),
                                          static_cast<WORD>(value->second.size() + 1)));
        }
    }
    const tstring tableKey = tstrings::formatPrintf(L"%04X%04X", block.language, block.codePage);
    const std::string stringFileInfo = versionNode(
        L"StringFileInfo", 1, {}, 0, {versionNode(tableKey, 1, {}, 0, strings)});

    const WORD translation[2] = {block.language, block.codePage};
    const std::string varFileInfo = versionNode(
        L"VarFileInfo", 1, {}, 0,
        {versionNode(L"Translation", 0,
                     std::string(reinterpret_cast<const char*>(translation), sizeof translation),
                     sizeof translation)});

    return versionNode(L"VS_VERSION_INFO", 0,
                       std::string(reinterpret_cast<const char*>(&block.fixed), sizeof block.fixed),
                       sizeof block.fixed, {stringFileInfo, varFileInfo});
}

std::string iconGroupResource(const std::vector<ExecutableBranding::IconImage>& images) {
    const IconFileHeader header{0, iconFileType, static_cast<WORD>(images.size())};
    std::string group(reinterpret_cast<const char*>(&header), sizeof header);
    for (std::size_t i = 0; i < images.size(); ++i) {
        const ExecutableBranding::IconImage& image = images[i];
        const GroupIconEntry entry{image.width,    image.height,
                                   image.colorCount, 0,
                                   image.planes,   image.bitCount,
                                   static_cast<DWORD>(image.bytes.size()),
                                   static_cast<WORD>(i + 1)};
        group.append(reinterpret_cast<const char*>(&entry), sizeof entry);
    }
    return group;
}

// A number or a text, as the resource functions take types and names.
class ResourceId {
public:
    explicit ResourceId(LPCWSTR id)
        : number(IS_INTRESOURCE(id) ? reinterpret_cast<ULONG_PTR>(id) : 0),
          text(IS_INTRESOURCE(id) ? L"" : id) {}

    LPCWSTR get() const { return text.empty() ? MAKEINTRESOURCEW(number) : text.c_str(); }
    bool operator==(LPCWSTR other) const {
        return IS_INTRESOURCE(other) ? text.empty() && number == reinterpret_cast<ULONG_PTR>(other)
                                     : text == other;
    }

private:
    ULONG_PTR number;
    tstring text;
};

// One resource of an executable with its contents.
struct Resource {
    ResourceId type;
    ResourceId name;
    WORD language;
    std::string bytes;
};

BOOL CALLBACK addResourceLanguage(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language,
                                  LONG_PTR resources) {
    const HRSRC info = FindResourceExW(module, type, name, language);
    const auto* data = static_cast<const char*>(LockResource(LoadResource(module, info)));
    reinterpret_cast<std::vector<Resource>*>(resources)->push_back(
        {ResourceId(type), ResourceId(name), language,
         data ? std::string(data, SizeofResource(module, info)) : std::string()});
    return TRUE;
}

BOOL CALLBACK addResourceName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR resources) {
    return EnumResourceLanguagesW(module, type, name, addResourceLanguage, resources);
}

BOOL CALLBACK addResourceType(HMODULE module, LPWSTR type, LONG_PTR resources) {
    return EnumResourceNamesW(module, type, addResourceName, resources);
}

// Every resource of the executable, of every type, name and language.
std::vector<Resource> readResources(const tstring& executable) {
    const UniqueModule module(LoadLibraryExW(executable.c_str(), nullptr,
                                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    if (!module) {
        throw lastSysError(THIS_LOCATION, functionAddress(&LoadLibraryExW),
                           L"LoadLibraryExW(", executable, L", LOAD_LIBRARY_AS_DATAFILE) failed");
    }
    std::vector<Resource> resources;
    EnumResourceTypesW(module.get(), addResourceType, reinterpret_cast<LONG_PTR>(&resources));
    return resources;
}

// One session that writes the resources of an executable anew: nothing is written
// unless it is committed, and an uncommitted session is discarded when it ends.
class ResourceRewrite {
public:
    explicit ResourceRewrite(const tstring& executable)
        : executable(executable), update(BeginUpdateResourceW(executable.c_str(), TRUE)) {
        if (!update) {
            throw lastSysError(THIS_LOCATION, functionAddress(&BeginUpdateResourceW),
                               L"BeginUpdateResourceW(", executable, L") failed");
        }
    }

    void put(LPCWSTR type, LPCWSTR name, WORD language, const std::string& bytes) {
        if (!UpdateResourceW(update.get(), type, name, language, const_cast<char*>(bytes.data()),
                             static_cast<DWORD>(bytes.size()))) {
            throw lastSysError(THIS_LOCATION, functionAddress(&UpdateResourceW),
                               L"UpdateResourceW(", executable, L") failed");
        }
    }

    void commit() {
        if (!EndUpdateResourceW(update.release(), FALSE)) {
            throw lastSysError(THIS_LOCATION, functionAddress(&EndUpdateResourceW),
                               L"EndUpdateResourceW(", executable, L") failed");
        }
    }

private:
    const tstring executable;
    UniqueResourceUpdate update;
};

} // namespace

std::map<tstring, tstring> readVersionStrings(const tstring& executable) {
    return readVersionBlock(executable).strings;
}

bool Branding::rewritesVersionBlock() const {
    return version || vendor || description || copyright || productName;
}

ExecutableBranding::ExecutableBranding(const Branding& branding) : branding(branding) {
    if (branding.iconFile) {
        iconImages = loadIconImages(*branding.iconFile);
    }
    if (branding.version) {
        versionNumbers = VersionString::parseExecutableVersion(*branding.version);
    }
}

void ExecutableBranding::applyTo(const tstring& executable, const tstring& fileName) const {
    std::vector<LPCWSTR> replacedTypes;
    if (!iconImages.empty()) {
        replacedTypes = {RT_GROUP_ICON, RT_ICON};
    }
    if (branding.rewritesVersionBlock()) {
        replacedTypes.push_back(RT_VERSION);
    }
    if (replacedTypes.empty()) {
        return;
    }
    const PeFile::Trailer trailer = PeFile::readTrailer(FileBytes::read(executable), executable);
    VersionBlock block = readVersionBlock(executable);
    const std::vector<Resource> resources = readResources(executable);

    // Every resource is written anew, since not every system deletes single resources
    // (Wine keeps them): the kept ones as they were, then the branding.
    ResourceRewrite update(executable);
    for (const Resource& resource : resources) {
        const bool replaced = std::any_of(replacedTypes.begin(), replacedTypes.end(),
                                          [&](LPCWSTR type) { return resource.type == type; });
        if (!replaced) {
            update.put(resource.type.get(), resource.name.get(), resource.language, resource.bytes);
        }
    }
    if (!iconImages.empty()) {
        for (std::size_t i = 0; i < iconImages.size(); ++i) {
            update.put(RT_ICON, MAKEINTRESOURCEW(i + 1), resourceLanguage, iconImages[i].bytes);
        }
        update.put(RT_GROUP_ICON, iconGroupName, resourceLanguage, iconGroupResource(iconImages));
    }
    if (branding.rewritesVersionBlock()) {
        if (versionNumbers) {
            const std::vector<unsigned short>& v = *versionNumbers;
            block.fixed.dwFileVersionMS = block.fixed.dwProductVersionMS = MAKELONG(v[1], v[0]);
            block.fixed.dwFileVersionLS = block.fixed.dwProductVersionLS = MAKELONG(v[3], v[2]);
            block.strings[L"FileVersion"] = block.strings[L"ProductVersion"] = *branding.version;
        }
        const std::pair<tstring, std::optional<tstring>> given[] = {
            {L"CompanyName", branding.vendor},
            {L"FileDescription", branding.description},
            {L"LegalCopyright", branding.copyright},
            {L"ProductName", branding.productName},
            {L"InternalName", fileName},
            {L"OriginalFilename", fileName},
        };
        for (const auto& [name, value] : given) {
            if (value) {
                block.strings[name] = *value;
            }
        }
        update.put(RT_VERSION, versionBlockName, resourceLanguage, versionResource(block));
    }
    update.commit();
    // The update may move the sections behind the resource section and leave what lay
    // behind them, or the header's pointer to its symbol table, where it was.
    FileBytes::write(executable,
                     PeFile::withTrailer(FileBytes::read(executable), trailer, executable));
}

bool ExecutableBranding::changesExecutable() const {
    return !iconImages.empty() || branding.rewritesVersionBlock();
}

#include "ExecutableResources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace testsupport {

namespace {

BOOL CALLBACK collectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR names) {
    auto& list = *reinterpret_cast<std::vector<tstring>*>(names);
    list.push_back(IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name))
                                        : tstring(name));
    return TRUE;
}

} // namespace

ResourceModule loadResources(const tstring& executable) {
    ResourceModule module(LoadLibraryExW(
        executable.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    if (!module) {
        ADD_FAILURE() << "LoadLibraryExW failed with " << GetLastError();
    }
    return module;
}

std::vector<tstring> resourceNames(HMODULE module, LPCWSTR type) {
    std::vector<tstring> names;
    EnumResourceNamesW(module, type, collectName, reinterpret_cast<LONG_PTR>(&names));
    return names;
}

std::string resourceBytes(HMODULE module, LPCWSTR type, LPCWSTR name) {
    HRSRC info = FindResourceW(module, name, type);
    if (!info) {
        return {};
    }
    HGLOBAL data = LoadResource(module, info);
    const auto* bytes = static_cast<const char*>(LockResource(data));
    return bytes ? std::string(bytes, SizeofResource(module, info)) : std::string();
}

std::vector<GroupIconEntry> iconGroupEntries(const std::string& group) {
    GroupIconHeader header{};
    if (group.size() < sizeof header) {
        ADD_FAILURE() << "no icon group";
        return {};
    }
    std::memcpy(&header, group.data(), sizeof header);
    EXPECT_EQ(header.type, 1);
    EXPECT_EQ(group.size(), sizeof header + header.count * sizeof(GroupIconEntry));
    std::vector<GroupIconEntry> entries(header.count);
    std::memcpy(entries.data(), group.data() + sizeof header,
                std::min(group.size() - sizeof header, entries.size() * sizeof(GroupIconEntry)));
    return entries;
}

std::vector<char> versionInfo(const tstring& executable) {
    DWORD ignored = 0;
    std::vector<char> block(GetFileVersionInfoSizeW(executable.c_str(), &ignored));
    if (!block.empty() && !GetFileVersionInfoW(executable.c_str(), 0,
                                               static_cast<DWORD>(block.size()), block.data())) {
        block.clear();
    }
    return block;
}

tstring versionString(const std::vector<char>& block, const tstring& name) {
    void* value = nullptr;
    UINT length = 0;
    const tstring path = L"\\StringFileInfo\\040904B0\\" + name;
    if (block.empty() || !VerQueryValueW(block.data(), path.c_str(), &value, &length) ||
        length == 0) {
        return L"<none>";
    }
    return tstring(static_cast<const wchar_t*>(value));
}

VS_FIXEDFILEINFO fixedVersionInfo(const std::vector<char>& block) {
    VS_FIXEDFILEINFO fixed{};
    void* value = nullptr;
    UINT length = 0;
    if (!block.empty() && VerQueryValueW(block.data(), L"\\", &value, &length) &&
        length >= sizeof fixed) {
        std::memcpy(&fixed, value, sizeof fixed);
    }
    return fixed;
}

} // namespace testsupport

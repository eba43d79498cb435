#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "UniqueHandle.h"
#include "tstrings.h"

namespace testsupport {

using ResourceModule = UniqueModule;

// An executable mapped for reading its resources only; none of its code runs. Null
// (and a test failure) when it cannot be mapped.
ResourceModule loadResources(const tstring& executable);

// The names of the resources of one type: "#N" for a number, the text otherwise.
std::vector<tstring> resourceNames(HMODULE module, LPCWSTR type);

// The bytes of one resource; empty when there is none.
std::string resourceBytes(HMODULE module, LPCWSTR type, LPCWSTR name);

#pragma pack(push, 2)
struct GroupIconHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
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

// The entries of an icon group resource; a test failure when the bytes are none.
std::vector<GroupIconEntry> iconGroupEntries(const std::string& group);

// The executable's version block as GetFileVersionInfoW gives it; empty when it has none.
std::vector<char> versionInfo(const tstring& executable);

// One string of the U.S. English, UTF-16 string table, or "<none>".
tstring versionString(const std::vector<char>& block, const tstring& name);

// The fixed part of the version block; all zero when there is none.
VS_FIXEDFILEINFO fixedVersionInfo(const std::vector<char>& block);

} // namespace testsupport

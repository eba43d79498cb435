#include "Dll.h"

#include <windows.h>

#include <cstdint>
#include <string>

#include "FileUtils.h"
#include "ImageHeaders.h"
#include "SysInfo.h"
#include "UniqueHandle.h"
#include "WinErrorHandling.h"

namespace {

// What the headers of the file say; NothingWrongSeen when it cannot be read.
ImageVerdict examineFile(const tstring& path) {
    const OwnedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size)) {
        return ImageVerdict::NothingWrongSeen;
    }
    std::string start(imageHeaderBytes, '\0');
    DWORD read = 0;
    if (!ReadFile(file.get(), start.data(), static_cast<DWORD>(start.size()), &read, nullptr)) {
        return ImageVerdict::NothingWrongSeen;
    }
    start.resize(read);
    return examineImageHeaders(start, static_cast<std::uint64_t>(size.QuadPart));
}

// What the user can act on, for the codes that do not say it themselves.
const wchar_t* whyNotLoaded(DWORD error, const tstring& path) {
    if (error == ERROR_MOD_NOT_FOUND) {
        // The same code comes for a library the file imports and the system does not
        // find: the path alone would send the user to look at a file that exists.
        return L": the library or one it depends on is missing";
    }
    // The system's code for a file it cannot take as a library says which of the file's
    // flaws it met first, and differs between them and between versions of Windows:
    // the file's headers tell.
    switch (examineFile(path)) {
    case ImageVerdict::NoWindowsImage:
        return L": the file is no Windows library; reinstalling the application repairs it";
    case ImageVerdict::Damaged:
        return L": the file is damaged (it is cut short or its headers are broken); "
               L"reinstalling the application repairs it";
    case ImageVerdict::ForAnotherMachine:
        return L": it is not a library for 64-bit Windows; the runtime is built for another "
               L"processor or for 32-bit Windows";
    case ImageVerdict::NothingWrongSeen:
        break;
    }
    return L"";
}

Dll::Module loadLibrary(const tstring& path) {
    Dll::Module module(LoadLibraryW(path.c_str()));
    if (!module) {
        // Asked before the error is raised: looking at the file changes the last error.
        const DWORD error = GetLastError();
        const wchar_t* const why = whyNotLoaded(error, path);
        SetLastError(error);
        throw lastSysError(THIS_LOCATION, functionAddress(&LoadLibraryW), L"LoadLibraryW(", path,
                           L") failed", why);
    }
    return module;
}

} // namespace

Dll::Dll(const tstring& path) : path(path), module(loadLibrary(path)) {}

Dll::Dll(const tstring& name, const SystemDirTag&)
    : path(FileUtils::joinPath(SysInfo::getSystemDirectory(), name)), module(loadLibrary(path)) {}

Dll::Dll(const Dll& other) : path(other.path) {
    if (!GetModuleHandleExW(0, path.c_str(), module.put())) {
        throw lastSysError(THIS_LOCATION, functionAddress(&GetModuleHandleExW),
                           L"GetModuleHandleExW(", path, L") failed");
    }
}

void* Dll::getFunction(const std::string& name) const {
    const FARPROC function = GetProcAddress(module.get(), name.c_str());
    if (!function) {
        throw lastSysError(THIS_LOCATION, functionAddress(&GetProcAddress), L"GetProcAddress(",
                           path, L", ", name.c_str(), L") failed");
    }
    return reinterpret_cast<void*>(function);
}

void Dll::freeLibrary(HINSTANCE__* module) {
    FreeLibrary(module);
}

#include "Dll.h"

#include <windows.h>

#include "FileUtils.h"
#include "SysInfo.h"
#include "UniqueHandle.h"
#include "WinErrorHandling.h"

namespace {

// Whether the file is a Windows executable image built for another machine than the
// one this process runs on (32-bit x86, ARM ...): a damaged file or one of another kind
// gives the same error code.
bool isImageForAnotherMachine(const tstring& path) {
    const OwnedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    IMAGE_DOS_HEADER dosHeader{};
    DWORD read = 0;
    if (!file || !ReadFile(file.get(), &dosHeader, sizeof dosHeader, &read, nullptr) ||
        read != sizeof dosHeader || dosHeader.e_magic != IMAGE_DOS_SIGNATURE ||
        SetFilePointer(file.get(), dosHeader.e_lfanew, nullptr, FILE_BEGIN) ==
            INVALID_SET_FILE_POINTER) {
        return false;
    }
    struct {
        DWORD signature;
        IMAGE_FILE_HEADER header;
    } image{};
    return ReadFile(file.get(), &image, sizeof image, &read, nullptr) && read == sizeof image &&
           image.signature == IMAGE_NT_SIGNATURE &&
           image.header.Machine != IMAGE_FILE_MACHINE_AMD64;
}

// What the user can act on, for the codes that do not say it themselves.
const wchar_t* whyNotLoaded(DWORD error, const tstring& path) {
    if (error == ERROR_MOD_NOT_FOUND) {
        // The same code comes for a library the file imports and the system does not
        // find: the path alone would send the user to look at a file that exists.
        return L": the library or one it depends on is missing";
    }
    if (error == ERROR_BAD_EXE_FORMAT && isImageForAnotherMachine(path)) {
        return L": it is not a library for 64-bit Windows; the runtime is built for another "
               L"processor or for 32-bit Windows";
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
        throw lastSysError(THIS_LOCATION, functionAddress(&GetProcAddress),
                           L"GetProcAddress(", path, L", ", name.c_str(), L") failed");
    }
    return reinterpret_cast<void*>(function);
}

void Dll::freeLibrary(HINSTANCE__* module) {
    FreeLibrary(module);
}

#include "Dll.h"

#include <windows.h>

#include "FileUtils.h"
#include "SysInfo.h"
#include "WinErrorHandling.h"

namespace {

Dll::Module loadLibrary(const tstring& path) {
    Dll::Module module(LoadLibraryW(path.c_str()));
    if (!module) {
        // The same code comes for a library the file imports and the system does not
        // find: the path alone would send the user to look at a file that exists.
        const bool moduleNotFound = GetLastError() == ERROR_MOD_NOT_FOUND;
        throw lastSysError(THIS_LOCATION, functionAddress(&LoadLibraryW), L"LoadLibraryW(", path,
                           L") failed",
                           moduleNotFound ? L": the library or one it depends on is missing" : L"");
    }
    return module;
}

} // namespace

Dll::Dll(const tstring& path) : path(path), module(loadLibrary(path)) {}

Dll::Dll(const tstring& name, const SystemDirTag&)
    : path(FileUtils::joinPath(SysInfo::getSystemDirectory(), name)), module(loadLibrary(path)) {}

Dll::Dll(const Dll& other) : path(other.path) {
    HMODULE reference = nullptr;
    if (!GetModuleHandleExW(0, path.c_str(), &reference)) {
        throw lastSysError(THIS_LOCATION, functionAddress(&GetModuleHandleExW),
                           L"GetModuleHandleExW(", path, L") failed");
    }
    module.reset(reference);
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

#include "Dll.h"

#include <windows.h>

#include "FileUtils.h"
#include "SysInfo.h"
#include "WinErrorHandling.h"

namespace {

Dll::Module loadLibrary(const tstring& path) {
    Dll::Module module(LoadLibraryW(path.c_str()));
    if (!module) {
        throw makeSysError(THIS_LOCATION, tstrings::TextBuilder() << L"LoadLibraryW(" << path
                                                                  << L") failed",
                           functionAddress(&LoadLibraryW), GetLastError());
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
        throw makeSysError(THIS_LOCATION, tstrings::TextBuilder() << L"GetModuleHandleExW("
                                                                  << path << L") failed",
                           functionAddress(&GetModuleHandleExW), GetLastError());
    }
    module.reset(reference);
}

void* Dll::getFunction(const std::string& name) const {
    const FARPROC function = GetProcAddress(module.get(), name.c_str());
    if (!function) {
        throw makeSysError(THIS_LOCATION, tstrings::TextBuilder()
                                              << L"GetProcAddress(" << path << L", "
                                              << tstrings::fromUtf8(name) << L") failed",
                           functionAddress(&GetProcAddress), GetLastError());
    }
    return reinterpret_cast<void*>(function);
}

void Dll::freeLibrary(HINSTANCE__* module) {
    if (module) {
        FreeLibrary(module);
    }
}

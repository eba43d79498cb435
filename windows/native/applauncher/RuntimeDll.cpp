#include "RuntimeDll.h"

#include <exception>

#include "ErrorHandling.h"
#include "FileUtils.h"
#include "Log.h"
#include "SysInfo.h"
#include "Toolbox.h"
#include "UniqueHandle.h"
#include "WinErrorHandling.h"

DllFunction<AddDllDirectoryFunction> kernel32AddDllDirectory() {
    const Dll kernel32(L"kernel32.dll", Dll::SystemDirTag());
    return DllFunction<AddDllDirectoryFunction>(kernel32, L"AddDllDirectory");
}

tstring dllSearchDir(const tstring& dllFullPath) {
    const tstring dir = FileUtils::dirname(dllFullPath);
    if (dir.find(L';') == tstring::npos) {
        return dir;
    }
    const tstring shortDir = FileUtils::toShortPath(dir);
    return shortDir.empty() ? dir : shortDir;
}

namespace {

std::unique_ptr<Dll> loadDllWithAddDllDirectory(const tstring& dllFullPath,
                                                AddDllDirectoryLookup lookUpAddDllDirectory) {
    const FunctionTracer tracer(THIS_LOCATION, L"loadDllWithAddDllDirectory");
    const tstring dir = dllSearchDir(dllFullPath);

    // Keeps its own reference on kernel32.dll until the function returns.
    const DllFunction<AddDllDirectoryFunction> addDllDirectoryFunction = lookUpAddDllDirectory();
    const AddDllDirectoryFunction addDllDirectory = addDllDirectoryFunction;
    // The directory stays in the search list for the life of the process.
    if (!addDllDirectory(dir.c_str())) {
        throw lastSysError(THIS_LOCATION, functionAddress(addDllDirectory), L"AddDllDirectory(",
                           dir, L") failed");
    }
    logTrace(THIS_LOCATION, L"AddDllDirectory(", dir, L"): OK");

    const UniqueModule searchedModule(
        LoadLibraryExW(dllFullPath.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
    logTrace(THIS_LOCATION, L"LoadLibraryEx(", dllFullPath,
             L", LOAD_LIBRARY_SEARCH_DEFAULT_DIRS): ",
             static_cast<const void*>(searchedModule.get()));

    // Finds the module loaded above and takes a reference of its own; when the load
    // above failed, it searches the way LoadLibraryW does.
    return std::make_unique<Dll>(dllFullPath);
}

} // namespace

std::unique_ptr<Dll> loadDllWithAlteredPATH(const tstring& dllFullPath) {
    const FunctionTracer tracer(THIS_LOCATION, L"loadDllWithAlteredPATH");
    const tstring pathVariable = L"PATH";

    const tstring oldPath = SysInfo::getEnvVariable(pathVariable);
    const tstring newPath = oldPath + L";" + dllSearchDir(dllFullPath);
    SysInfo::setEnvVariable(pathVariable, newPath);
    const AtEndOfScope restorePath([&] { SysInfo::setEnvVariable(pathVariable, oldPath); });
    logTrace(THIS_LOCATION, L"New value of PATH: ", newPath);

    return std::make_unique<Dll>(dllFullPath);
}

RuntimeDll::RuntimeDll(const tstring& dllFullPath, AddDllDirectoryLookup lookUpAddDllDirectory)
    : dll(load(dllFullPath, lookUpAddDllDirectory)) {}

std::unique_ptr<Dll> RuntimeDll::load(const tstring& dllFullPath,
                                      AddDllDirectoryLookup lookUpAddDllDirectory) {
    try {
        return loadDllWithAddDllDirectory(dllFullPath, lookUpAddDllDirectory);
    } catch (const std::exception&) {
        // Not reported: the second way decides, and its failure is the one to see.
    }
    return loadDllWithAlteredPATH(dllFullPath);
}

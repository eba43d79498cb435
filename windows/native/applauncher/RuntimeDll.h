#pragma once

#include <windows.h>

#include <memory>

#include "Dll.h"
#include "tstrings.h"

// Loading the libraries of the Java runtime: a runtime library must find the libraries
// it depends on in its own directory.

using AddDllDirectoryFunction = DLL_DIRECTORY_COOKIE(WINAPI*)(PCWSTR);
using AddDllDirectoryLookup = DllFunction<AddDllDirectoryFunction> (*)();

// AddDllDirectory is looked up at run time: older systems do not export it.
DllFunction<AddDllDirectoryFunction> kernel32AddDllDirectory();

// The directory of a runtime library as the DLL search can take it. The system joins
// its search directories into one ";"-separated list, so a directory whose path holds
// ";" goes in by its short name, which holds none (as it is, on a volume without short
// names).
tstring dllSearchDir(const tstring& dllFullPath);

// Loads the library with its directory appended to "PATH" for the time of the load.
std::unique_ptr<Dll> loadDllWithAlteredPATH(const tstring& dllFullPath);

// A library of the Java runtime, loaded with AddDllDirectory when that works and
// with its directory appended to "PATH" otherwise.
class RuntimeDll {
public:
    explicit RuntimeDll(const tstring& dllFullPath,
                        AddDllDirectoryLookup lookUpAddDllDirectory = kernel32AddDllDirectory);

private:
    static std::unique_ptr<Dll> load(const tstring& dllFullPath,
                                     AddDllDirectoryLookup lookUpAddDllDirectory);

    std::unique_ptr<Dll> dll;
};

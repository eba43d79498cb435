#pragma once

// Owners of the Windows resources the launcher and its tools hold: each kind with the
// function that releases it and the values that hold nothing.

#include <windows.h>

#include "UniqueResource.h"

// Kernel objects: processes, threads, jobs, files, pipes, events. Creation functions
// report failure as null (CreateThread, CreateJobObjectW) or as INVALID_HANDLE_VALUE
// (CreateFileW): neither is closed. (The pseudo-handle of the current process has the
// value of INVALID_HANDLE_VALUE and must not be closed either.)
struct KernelHandleTraits {
    using Value = HANDLE;
    static Value invalid() noexcept { return nullptr; }
    static bool isValid(Value value) noexcept {
        return value != nullptr && value != INVALID_HANDLE_VALUE;
    }
    static void release(Value value) noexcept { CloseHandle(value); }
};
using OwnedHandle = UniqueResource<KernelHandleTraits>;

namespace resource_release {
inline void freeLibrary(HMODULE module) { FreeLibrary(module); }
template <typename T>
void localFree(T* memory) {
    LocalFree(memory);
}
inline void freeEnvironmentStrings(wchar_t* block) { FreeEnvironmentStringsW(block); }
} // namespace resource_release

// One reference on a loaded module.
using UniqueModule = UniqueResource<NullIsEmptyTraits<HMODULE, resource_release::freeLibrary>>;

// Memory the system allocated with LocalAlloc for the caller (FormatMessageW,
// CommandLineToArgvW).
template <typename T>
using UniqueLocalMemory = UniqueResource<NullIsEmptyTraits<T*, resource_release::localFree<T>>>;

// The block of GetEnvironmentStringsW.
using UniqueEnvironmentBlock =
    UniqueResource<NullIsEmptyTraits<wchar_t*, resource_release::freeEnvironmentStrings>>;

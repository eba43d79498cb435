#pragma once

// Owners of the Windows resources the launcher and its tools hold: each kind with the
// function that releases it and the values that hold nothing.

#include <windows.h>

#include <io.h>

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
inline void freeLibrary(HMODULE module) {
    FreeLibrary(module);
}
template <typename T>
void localFree(T* memory) {
    LocalFree(memory);
}
inline void freeEnvironmentStrings(wchar_t* block) {
    FreeEnvironmentStringsW(block);
}
inline void discardResourceUpdate(HANDLE update) {
    EndUpdateResourceW(update, TRUE);
}
inline void destroyWindow(HWND window) {
    DestroyWindow(window);
}
inline void releaseScreenDc(HDC dc) {
    ReleaseDC(nullptr, dc);
}
inline void deleteDc(HDC dc) {
    DeleteDC(dc);
}
template <typename T>
void deleteGdiObject(T object) {
    DeleteObject(object);
}
} // namespace resource_release

// One reference on a loaded module, for code that holds one without a Dll (Dll.h has
// the same owner in portable terms, released by the launcher's library).
using UniqueModule = UniqueResource<NullIsEmptyTraits<HMODULE, resource_release::freeLibrary>>;

// Memory the system allocated with LocalAlloc for the caller (FormatMessageW,
// CommandLineToArgvW).
template <typename T>
using UniqueLocalMemory = UniqueResource<NullIsEmptyTraits<T*, resource_release::localFree<T>>>;

// The block of GetEnvironmentStringsW.
using UniqueEnvironmentBlock =
    UniqueResource<NullIsEmptyTraits<wchar_t*, resource_release::freeEnvironmentStrings>>;

// A session of BeginUpdateResourceW: an owner that ends it discards every change; to
// write them, EndUpdateResourceW(owner.release(), FALSE).
using UniqueResourceUpdate =
    UniqueResource<NullIsEmptyTraits<HANDLE, resource_release::discardResourceUpdate>>;

// A window; its owner must end on the thread that created it.
using UniqueWindow = UniqueResource<NullIsEmptyTraits<HWND, resource_release::destroyWindow>>;

// The device context of the whole screen, from GetDC(nullptr).
using UniqueScreenDc = UniqueResource<NullIsEmptyTraits<HDC, resource_release::releaseScreenDc>>;

// A device context of CreateCompatibleDC.
using UniqueDc = UniqueResource<NullIsEmptyTraits<HDC, resource_release::deleteDc>>;

// A GDI object: a bitmap, a brush, a font. It must be selected into no device context
// when its owner ends.
template <typename T>
using UniqueGdiObject = UniqueResource<NullIsEmptyTraits<T, resource_release::deleteGdiObject<T>>>;

// A descriptor of the C runtime the launcher links (_open_osfhandle, _dup); negative
// values hold nothing.
struct DescriptorTraits {
    using Value = int;
    static Value invalid() noexcept { return -1; }
    static bool isValid(Value value) noexcept { return value >= 0; }
    static void release(Value value) noexcept { _close(value); }
};
using UniqueDescriptor = UniqueResource<DescriptorTraits>;

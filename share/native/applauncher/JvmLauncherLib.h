#pragma once

#include <cstdint>

// The flat launch data block and the plain functions over it. This side raises
// nothing; it sees the prepared launch only through the JvmlLauncherFunctions table.

#ifdef __cplusplus
extern "C" {
#endif

// The address of one prepared launch, owned by its holder until closeHandle.
typedef void* LaunchDataHandle;

#pragma pack(push, 1)
// One contiguous allocation: this 40-byte header, then the library path, the
// argument pointer array, the arguments, the name pointer array, the names, the
// value pointer array and the values, without padding. All addresses are absolute.
typedef struct {
    const char* libPath;
    std::int32_t argc;
    std::int32_t envCount;
    char** argv;
    wchar_t** envNames;
    wchar_t** envValues;
} JvmlLauncherData;
#pragma pack(pop)

static_assert(sizeof(JvmlLauncherData) == 40, "the block header is 40 bytes");

// The table that jvmLauncherGetAPI returns.
typedef struct {
    void (*closeHandle)(LaunchDataHandle handle);
    std::int32_t (*getJvmlLauncherDataSize)(LaunchDataHandle handle);
    JvmlLauncherData* (*initJvmlLauncherData)(LaunchDataHandle handle, void* buffer,
                                              std::int32_t bufferSize);
} JvmlLauncherFunctions;

// The runtime's entry point.
typedef int (*JLI_LaunchFunc)(int argc, char** argv, int jargc, const char** jargv, int appclassc,
                              const char** appclassv, const char* fullversion,
                              const char* dotversion, const char* pname, const char* lname,
                              char javaargs, char cpwildcard, char javaw, int ergo);

// A block allocated with malloc (release it with free), or null. Always consumes
// the handle. The block's size is stored through size when it is given.
JvmlLauncherData* makeJvmlLauncherData(const JvmlLauncherFunctions* api, LaunchDataHandle handle,
                                       std::int32_t* size);

// Sets the block's environment variables and returns what JLI_Launch returns.
int startJvmWithLaunchData(const JvmlLauncherData* data, JLI_LaunchFunc jliLaunch);

// "<file>:<line>: <message>" on standard error, only when STOVEL_DEBUG is "true".
void printDebugMessage(const char* sourceFile, int line, const char* format, ...)
#ifdef __clang__
    __attribute__((format(printf, 3, 4)));
#else
    // MinGW's printf of the C++ runtime is the GNU one, whatever "printf" means there.
    __attribute__((format(gnu_printf, 3, 4)));
#endif

#ifdef __cplusplus
}
#endif

#include "JvmLauncherLib.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FileUtils.h"
#include "SysInfo.h"
#include "Toolbox.h"
#include "UniqueResource.h"
#include "app.h"

namespace {

bool isDebugOutputEnabled() {
    const char* value = std::getenv("STOVEL_DEBUG");
    return value && std::strcmp(value, "true") == 0;
}

} // namespace

JvmlLauncherData* makeJvmlLauncherData(const JvmlLauncherFunctions* api, LaunchDataHandle handle,
                                       std::int32_t* size) {
    if (!handle) {
        return nullptr;
    }
    UniqueMallocMemory<void> buffer;
    JvmlLauncherData* result = nullptr;
    AtEndOfScope handleCloser([api, handle] { api->closeHandle(handle); });

    const std::int32_t needed = api->getJvmlLauncherDataSize(handle);
    if (needed >= 1) {
        buffer.reset(std::malloc(needed));
        if (!buffer) {
            printDebugMessage(__FILE__, __LINE__, "%s", std::strerror(errno));
        } else {
            result = api->initJvmlLauncherData(handle, buffer.get(), needed);
        }
    }
    if (result) {
        buffer.release();
        if (size) {
            *size = needed;
        }
    }
    return result;
}

int startJvmWithLaunchData(const JvmlLauncherData* data, JLI_LaunchFunc jliLaunch) {
    printDebugMessage(__FILE__, __LINE__, "jli lib: [%s]", data->libPath);
    for (int i = 0; i < data->argc; ++i) {
        printDebugMessage(__FILE__, __LINE__, "jli arg[%d]: [%s]", i, data->argv[i]);
    }
    for (int i = 0; i < data->envCount; ++i) {
        printDebugMessage(__FILE__, __LINE__, "env var[%d]: %s=[%s]", i,
                          tstrings::toUtf8(data->envNames[i]).c_str(),
                          tstrings::toUtf8(data->envValues[i]).c_str());
    }
    for (int i = 0; i < data->envCount; ++i) {
        if (!SysInfo::setEnvVariable(std::nothrow, data->envNames[i], data->envValues[i])) {
            printDebugMessage(__FILE__, __LINE__, "SetEnvironmentVariable(%d) failed", i);
        }
    }
    return jliLaunch(data->argc, data->argv, 0, nullptr, 0, nullptr, "", "", "java", "java", false,
                     false, false, 0);
}

void printDebugMessage(const char* sourceFile, int line, const char* format, ...) {
    if (!isDebugOutputEnabled()) {
        return;
    }
    // Launcher lines, kept out of the runtime's error output when that is captured.
    std::FILE* const stream = app::ownErrorStream();
    if (!stream) {
        return;
    }
    std::fprintf(stream, "%s:%d: ", FileUtils::basename(sourceFile), line);
    va_list args;
    va_start(args, format);
    std::vfprintf(stream, format, args);
    va_end(args);
    std::fputs("\n", stream);
    std::fflush(stream);
}

#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tstrings.h"

namespace testsupport {

// What the probe runtime's JLI_Launch received and saw, read back from its record.
// Narrow strings are the bytes exactly as received; a missing optional is a null
// pointer.
struct ProbeRecord {
    int argc = 0;
    std::optional<std::vector<std::string>> argv;
    // argv[argc] was a null pointer.
    bool argvTerminated = false;
    // Each absolute path in the arguments, in order: the argument's index and
    // whether the narrow API found a file or directory there.
    struct ArgumentPath {
        int argument = 0;
        bool exists = false;
    };
    std::vector<ArgumentPath> argvPaths;
    int jargc = 0;
    std::optional<std::vector<std::optional<std::string>>> jargv;
    int appclassc = 0;
    std::optional<std::vector<std::optional<std::string>>> appclassv;
    std::optional<std::string> fullversion;
    std::optional<std::string> dotversion;
    std::optional<std::string> pname;
    std::optional<std::string> lname;
    int javaargs = -1;
    int cpwildcard = -1;
    int javaw = -1;
    int ergo = -1;
    // PATH and the variables listed in STOVEL_PROBE_ENV; nullopt for one not set.
    std::map<tstring, std::optional<tstring>> env;
    // server\jvm.dll and splashscreen.dll were in the process at the call.
    bool jvmLoaded = false;
    bool splashscreenLoaded = false;
    // What standard input held, when STOVEL_PROBE_STDIN asked for it.
    std::optional<std::string> standardInput;
    // The error of JLI_Launch's own load of server\jvm.dll; 0 when it loaded.
    int jvmLoadError = -1;
    // The error of the write through the handle of STOVEL_PROBE_HANDLE, 0 when it
    // worked; nullopt without that setting.
    std::optional<int> handleWriteError;
    // The process id of the program STOVEL_PROBE_SPAWN started, 0 when it did not
    // start; nullopt without that setting.
    std::optional<unsigned long> spawnedPid;
    // The process JLI_Launch ran in; the record's last field.
    unsigned long pid = 0;
};

// Parses the text of a record; raises std::runtime_error for text that is not one.
ProbeRecord parseProbeRecord(const std::string& text);
ProbeRecord readProbeRecord(const tstring& path);

// The lines of a probe events file, in order ("jvm.dll loaded", "JLI_Launch called" ...);
// empty when there is no file.
std::vector<std::string> readProbeEvents(const tstring& path);

// build/bin/probe-runtime: the runtime directory to put into a test image.
tstring probeRuntimeDir();
// build/bin/probe-runtime/bin: where the probe runtime's libraries find theirs.
tstring probeBinDir();
// build/bin/probe-runtime/bin/jli.dll
tstring probeJliPath();

} // namespace testsupport

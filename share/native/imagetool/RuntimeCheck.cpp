/*
 * Checks the Java runtime that is to be copied into an image and raises, with advice, when the
 * launcher could not load it. The checks build on each other: a runtime must be given, be a
 * directory, hold bin\jli.dll, and then hold a JVM library. The headers of a library that is found
 * are examined before the next step. When jli.dll is missing, the libraries of other systems are
 * looked for first, so that the message can name the system.
 */
#include "RuntimeCheck.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "ErrorHandling.h"
#include "FileBytes.h"
#include "FileOperations.h"
#include "ImageHeaders.h"

namespace {

[[noreturn]] void refuse(const tstrings::TextBuilder& why) {
    throw LxError<std::runtime_error>(why, THIS_LOCATION);
}

[[noreturn]] void refuse(const tstring& why) {
    refuse(tstrings::TextBuilder() << why);
}

// Joins the names to dir one after the other, so {L"bin", L"jli.dll"} gives jli.dll in bin in dir.
// An empty list gives dir itself.
tstring under(const tstring& dir, const tstring_list& names) {
    tstring path = dir;
    for (const tstring& name : names) {
        path = FileOperations::nativePath(path, name);
    }
    return path;
}

// Where the launcher library of a Java runtime for another system lies, and that system.
struct ForeignRuntime {
    tstring_list library;
    const wchar_t* system;
};

// Tried from top to bottom: the first library that exists decides which path and system the
// message shows.
const ForeignRuntime foreignRuntimes[] = {
    {{L"lib", L"libjli.so"}, L"Linux"},
    {{L"lib", L"jli", L"libjli.so"}, L"Linux"},
    {{L"lib", L"amd64", L"jli", L"libjli.so"}, L"Linux"},
    {{L"lib", L"libjli.dylib"}, L"macOS"},
    {{L"Contents", L"Home", L"lib", L"libjli.dylib"}, L"macOS"},
};

const wchar_t whatToGive[] =
    L"give the runtime of a JDK for 64-bit Windows, or make one on this machine with jlink "
    L"from the jmods of a Windows JDK of the same feature version (jlink --module-path "
    L"WINDOWS-JDK/jmods --add-modules ... --output DIR)";

// Returns when none of these libraries exists, so the caller still has to refuse the runtime
// itself.
void refuseForeignRuntime(const tstring& runtime) {
    for (const ForeignRuntime& foreign : foreignRuntimes) {
        const tstring library = under(runtime, foreign.library);
        if (FileOperations::exists(library)) {
            refuse(tstrings::TextBuilder()
                   << L"The runtime \"" << runtime << L"\" is a Java runtime for " << foreign.system
                   << L" (it holds " << library << L"), which the launcher, a Windows program, "
                   << L"cannot load: " << whatToGive);
        }
    }
}

// The launcher loads the library into its own process: it must be for x86-64 Windows.
void requireLoadableLibrary(const tstring& runtime, const tstring& library) {
    // The headers are examined in the first imageHeaderBytes alone, but the size of the whole file
    // goes with them. For a shorter file substr gives what there is.
    const std::string bytes = FileBytes::read(library);
    const tstring prefix = (tstrings::TextBuilder()
                            << L"The runtime \"" << runtime << L"\" cannot start the launcher's "
                            << L"Java application: " << library)
                               .tstr();
    // No case runs into the next one: the first returns, and refuse does not come back.
    switch (
        examineImageHeaders(std::string_view(bytes).substr(0, imageHeaderBytes), bytes.size())) {
    case ImageVerdict::NothingWrongSeen:
        return;
    case ImageVerdict::NoWindowsImage:
        refuse(prefix + L" is no Windows library; " + whatToGive);
    case ImageVerdict::Damaged:
        refuse(prefix + L" is damaged (cut short, or its headers broken); copy the runtime anew");
    case ImageVerdict::ForAnotherMachine:
        refuse(prefix + L" is built for another processor or for 32-bit Windows; " + whatToGive);
    }
}

} // namespace

namespace RuntimeCheck {

void requireWindowsRuntime(const AppImage& image) {
    // An empty runtimeSource means there is nothing to copy. That is accepted only when runtimeDir
    // is set, and then no library is examined.
    if (image.runtimeSource.empty()) {
        if (!image.runtimeDir) {
            refuse(L"The image has no Java runtime, so it could never start: give --runtime DIR "
                   L"(the runtime to copy into the image), or --runtime-dir-value for one the "
                   L"launcher is to find elsewhere");
        }
        return;
    }
    const tstring& runtime = image.runtimeSource;
    std::error_code error;
    if (!std::filesystem::is_directory(FileOperations::toFileSystemPath(runtime), error)) {
        // What is no directory the layout refuses, saying what it is.
        return;
    }
    const tstring jli = under(runtime, {L"bin", L"jli.dll"});
    if (!FileOperations::exists(jli)) {
        // Must come before the general refusal below, which would otherwise hide the more exact
        // message.
        refuseForeignRuntime(runtime);
        refuse(tstrings::TextBuilder()
               << L"The runtime \"" << runtime << L"\" is no Java runtime for Windows: it has no "
               << jli << L"; " << whatToGive);
    }
    requireLoadableLibrary(runtime, jli);
    // The first jvm.dll found decides. When both exist, client is not examined, and a server
    // library that cannot be loaded raises instead of giving way to client.
    for (const wchar_t* kind : {L"server", L"client"}) {
        const tstring jvm = under(runtime, {L"bin", kind, L"jvm.dll"});
        if (FileOperations::exists(jvm)) {
            requireLoadableLibrary(runtime, jvm);
            return;
        }
    }
    refuse(tstrings::TextBuilder() << L"The runtime \"" << runtime
                                   << L"\" has no JVM library for its jli.dll to load: neither "
                                   << under(runtime, {L"bin", L"server", L"jvm.dll"}) << L" nor "
                                   << under(runtime, {L"bin", L"client", L"jvm.dll"}));
}

} // namespace RuntimeCheck

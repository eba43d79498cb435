#include "RuntimeCheck.h"

#include <stdexcept>

#include "ErrorHandling.h"
#include "FileBytes.h"
#include "ImageHeaders.h"
#include "ToolPath.h"

namespace {

[[noreturn]] void refuse(const tstrings::TextBuilder& why) {
    throw LxError<std::runtime_error>(why, THIS_LOCATION);
}

[[noreturn]] void refuse(const tstring& why) {
    refuse(tstrings::TextBuilder() << why);
}

ToolPath under(const ToolPath& dir, const tstring_list& names) {
    ToolPath path = dir;
    for (const tstring& name : names) {
        path = path / name;
    }
    return path;
}

bool exists(const ToolPath& path) {
    return path.target() != ToolPath::Kind::Missing;
}

// Where the launcher library of a Java runtime for another system lies, and that system.
struct ForeignRuntime {
    tstring_list library;
    const wchar_t* system;
};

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

void refuseForeignRuntime(const ToolPath& runtime) {
    for (const ForeignRuntime& foreign : foreignRuntimes) {
        const ToolPath library = under(runtime, foreign.library);
        if (exists(library)) {
            refuse(tstrings::TextBuilder()
                   << L"The runtime \"" << runtime.asGiven() << L"\" is a Java runtime for "
                   << foreign.system << L" (it holds " << library.asGiven()
                   << L"), which the launcher, a Windows program, " << L"cannot load: "
                   << whatToGive);
        }
    }
}

// The launcher loads the library into its own process: it must be for x86-64 Windows.
void requireLoadableLibrary(const ToolPath& runtime, const ToolPath& library) {
    const std::string bytes = FileBytes::read(library);
    const tstring prefix =
        (tstrings::TextBuilder() << L"The runtime \"" << runtime.asGiven()
                                 << L"\" cannot start the launcher's Java application: "
                                 << library.asGiven())
            .tstr();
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
    if (image.runtimeSource.empty()) {
        if (!image.runtimeDir) {
            refuse(L"The image has no Java runtime, so it could never start: give --runtime DIR "
                   L"(the runtime to copy into the image), or --runtime-dir-value for one the "
                   L"launcher is to find elsewhere");
        }
        return;
    }
    const ToolPath& runtime = image.runtimeSource;
    if (runtime.target() != ToolPath::Kind::Directory) {
        // What is no directory the layout refuses, saying what it is.
        return;
    }
    const ToolPath jli = under(runtime, {L"bin", L"jli.dll"});
    if (!exists(jli)) {
        refuseForeignRuntime(runtime);
        refuse(tstrings::TextBuilder() << L"The runtime \"" << runtime.asGiven()
                                       << L"\" is no Java runtime for Windows: it has no "
                                       << jli.asGiven() << L"; " << whatToGive);
    }
    requireLoadableLibrary(runtime, jli);
    for (const wchar_t* kind : {L"server", L"client"}) {
        const ToolPath jvm = under(runtime, {L"bin", kind, L"jvm.dll"});
        if (exists(jvm)) {
            requireLoadableLibrary(runtime, jvm);
            return;
        }
    }
    refuse(tstrings::TextBuilder()
           << L"The runtime \"" << runtime.asGiven()
           << L"\" has no JVM library for its jli.dll to load: neither "
           << under(runtime, {L"bin", L"server", L"jvm.dll"}).asGiven() << L" nor "
           << under(runtime, {L"bin", L"client", L"jvm.dll"}).asGiven());
}

} // namespace RuntimeCheck

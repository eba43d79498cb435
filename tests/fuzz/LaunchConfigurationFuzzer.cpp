// A start of an application image whose configuration file holds anything: the
// configuration found (a per-user copy first), read, its macros expanded, the runtime
// chosen, and the launch data block made from the prepared launch. A start either
// fails with a message or gives a launch whose block holds exactly its arguments.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "AppLauncher.h"
#include "FileUtils.h"
#include "FuzzSupport.h"
#include "JvmLauncher.h"
#include "JvmLauncherLib.h"
#include "UniqueResource.h"

namespace {

using fuzzsupport::require;

// What the image holds besides its configuration, one bit each.
enum ImageParts : std::uint8_t {
    perUserCopy = 1,
    defaultRuntime = 2,
    otherRuntime = 4,
    commandLine = 8,
};

const tstring_list macroNames = {L"$APPDIR", L"$BINDIR", L"$ROOTDIR"};
// Arguments from the command line are taken literally, macro names and all.
const tstring_list commandArgs = {L"$APPDIR", L"-Dx=$ROOTDIR"};

// An image at <root>: Demo.exe (never run), app\Demo.cfg, the per-user directory
// user\Demo, and runtimes with a bin\jli.dll; the configuration may name "runtime2".
class Image {
public:
    void layOut(std::uint8_t parts, std::string_view cfg) const {
        dir.remove(L"user");
        dir.remove(L"runtime");
        dir.remove(L"runtime2");
        if (parts & perUserCopy) {
            dir.writeFile(L"user\\Demo\\Demo.cfg", cfg);
            // What the application directory holds then is never read.
            dir.writeFile(L"app\\Demo.cfg", "[Application");
        } else {
            dir.writeFile(L"app\\Demo.cfg", cfg);
        }
        if (parts & defaultRuntime) {
            dir.writeFile(L"runtime\\bin\\jli.dll", "");
        }
        if (parts & otherRuntime) {
            dir.writeFile(L"runtime2\\bin\\jli.dll", "");
        }
    }

    AppLauncher launcher(std::uint8_t parts) const {
        AppLauncher launcher(exePath(), (parts & commandLine) ? commandArgs : tstring_list());
        launcher.setImageRootDir(dir.path())
            .addJvmLibCandidate(L"bin\\jli.dll")
            .setApplicationDir(dir / L"app")
            .setSearchPathVariable(L"PATH")
            .setSearchPath(L"")
            .setFallbackRuntimeDir(dir / L"runtime")
            .addCfgSearchDir(dir / L"user\\Demo");
        return launcher;
    }

    tstring exePath() const { return dir / L"Demo.exe"; }

    fuzzsupport::ScratchDir dir;
};

bool holdsMacroName(const tstring& text) {
    for (const tstring& name : macroNames) {
        if (text.find(name) != tstring::npos) {
            return true;
        }
    }
    return false;
}

// The text at the address, which must end inside the block.
std::string_view textInBlock(const char* text, const char* blockStart, const char* blockEnd) {
    require(text >= blockStart && text < blockEnd, "a text of the block lies inside it");
    const void* end = std::memchr(text, '\0', static_cast<std::size_t>(blockEnd - text));
    require(end != nullptr, "a text of the block ends inside it");
    return std::string_view(text, static_cast<std::size_t>(static_cast<const char*>(end) - text));
}

template <typename Char>
void requireArrayInBlock(Char** array, std::int32_t count, const char* blockStart,
                         const char* blockEnd) {
    const char* const first = reinterpret_cast<const char*>(array);
    require(count == 0 || (first >= blockStart &&
                           first + sizeof(Char*) * static_cast<std::size_t>(count) <= blockEnd),
            "an array of the block lies inside it");
}

// The block made from the launch holds its library, arguments and variables.
void checkLaunchData(const Jvm& jvm) {
    std::int32_t size = 0;
    const UniqueMallocMemory<JvmlLauncherData> owner(
        makeJvmlLauncherData(jvmLauncherFunctions(), jvm.createLaunchData().release(), &size));
    const JvmlLauncherData* const block = owner.get();
    require(block != nullptr, "the block of a prepared launch is made");
    const char* const start = reinterpret_cast<const char*>(block);
    const char* const end = start + size;
    require(textInBlock(block->libPath, start, end) == tstrings::toUtf8(jvm.getLibraryPath()),
            "the block names the launch's library");
    const tstring_list& arguments = jvm.getArguments();
    require(block->argc == static_cast<std::int32_t>(arguments.size()),
            "the block holds every argument");
    requireArrayInBlock(block->argv, block->argc, start, end);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        char* argument = nullptr;
        std::memcpy(&argument, reinterpret_cast<const char*>(block->argv) + i * sizeof argument,
                    sizeof argument);
        // A configuration file that holds a NUL byte is refused: no argument is cut
        // short at one, as a C string would be.
        const std::string expected = tstrings::toUtf8(arguments[i]);
        require(expected.find('\0') == std::string::npos, "no argument holds a NUL byte");
        require(textInBlock(argument, start, end) == expected,
                "the block's arguments are the launch's, in order");
    }
    require(block->envCount == static_cast<std::int32_t>(jvm.getEnvNames().size()),
            "the block holds every variable");
    requireArrayInBlock(block->envNames, block->envCount, start, end);
    requireArrayInBlock(block->envValues, block->envCount, start, end);
}

void checkLaunch(const Jvm& jvm, const Image& image, std::uint8_t parts) {
    const tstring libraryEnd = L"\\bin\\jli.dll";
    const tstring& library = jvm.getLibraryPath();
    require(FileUtils::pathExists(library) && library.size() > libraryEnd.size() &&
                library.compare(library.size() - libraryEnd.size(), tstring::npos, libraryEnd) == 0,
            "the launch's library is a runtime's bin\\jli.dll that exists");
    const tstring_list& arguments = jvm.getArguments();
    require(!arguments.empty() && arguments.front() == image.exePath(),
            "the first argument is the launcher");
    std::size_t configured = arguments.size();
    if (parts & commandLine) {
        require(arguments.size() > commandArgs.size() &&
                    std::equal(commandArgs.begin(), commandArgs.end(), arguments.end() - 2),
                "the command line's arguments end the vector as given");
        configured -= commandArgs.size();
    }
    for (std::size_t i = 0; i < configured; ++i) {
        require(!holdsMacroName(arguments[i]), "no macro is left in a configured argument");
    }
    checkLaunchData(jvm);
}

const Image image;

} // namespace

// The parts of the image, then the configuration file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::InputReader input(data, size);
    const std::uint8_t parts = input.byte();
    image.layOut(parts, input.rest());
    const AppLauncher launcher = image.launcher(parts);
    require(launcher.getCfgFilePath() == ((parts & perUserCopy)
                                              ? image.dir / L"user\\Demo\\Demo.cfg"
                                              : image.dir / L"app\\Demo.cfg"),
            "a per-user copy comes before the application's file");
    std::unique_ptr<Jvm> jvm;
    try {
        jvm = launcher.createJvmLauncher();
    } catch (const std::runtime_error&) {
        // A configuration the launcher refuses, or no runtime: a message, no launch.
        return 0;
    }
    checkLaunch(*jvm, image, parts);
    return 0;
}

#include "JvmLauncher.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "AnsiArguments.h"
#include "CfgFile.h"
#include "Dll.h"
#include "ErrorHandling.h"
#include "FileUtils.h"
#include "Log.h"
#include "RuntimeErrorOutput.h"
#include "SysInfo.h"
#include "UniqueResource.h"

Jvm::Jvm() {
    logTrace(THIS_LOCATION, L"Jvm(", static_cast<const void*>(this), L")::Jvm()");
}

Jvm::~Jvm() {
    logTrace(THIS_LOCATION, L"Jvm(", static_cast<const void*>(this), L")::~Jvm()");
}

Jvm& Jvm::setLibraryPath(const tstring& path) {
    libraryPath = path;
    return *this;
}

Jvm& Jvm::setLauncherPath(const tstring& path) {
    launcherPath = path;
    return *this;
}

Jvm& Jvm::appendArgument(const tstring& value) {
    arguments.push_back(value);
    return *this;
}

Jvm& Jvm::appendArgument(tstring&& value) {
    arguments.push_back(std::move(value));
    return *this;
}

Jvm& Jvm::addKnownPath(const tstring& path) {
    knownPaths.push_back(path);
    return *this;
}

Jvm& Jvm::addEnvironmentVariable(const tstring& name, const tstring& value) {
    envNames.push_back(name);
    envValues.push_back(value);
    return *this;
}

Jvm& Jvm::initFromConfigFile(const CfgFile& cfgFile) {
    return initFromConfigFile(CfgFile(cfgFile));
}

// The values are taken out of the file as they are used: they are moved into the
// vector, and the class path is joined while its entries are released.
Jvm& Jvm::initFromConfigFile(CfgFile&& cfgFile) {
    const CfgSection& application = CfgSection::Application;
    if (std::optional<tstring_list> modulePath =
            cfgFile.takeValues(application, CfgKey::modulePath)) {
        for (tstring& entry : *modulePath) {
            appendArgument(L"--module-path").appendArgument(std::move(entry));
        }
    }
    if (std::optional<tstring_list> classPath =
            cfgFile.takeValues(application, CfgKey::classPath)) {
        appendArgument(L"-classpath").appendArgument(CfgFile::joinPathList(std::move(*classPath)));
    }
    if (const std::optional<tstring_list> splash =
            cfgFile.takeValues(application, CfgKey::splashImage)) {
        const tstring splashImage = CfgFile::lastValue(*splash);
        if (FileUtils::pathExists(splashImage)) {
            appendArgument(L"-splash:" + splashImage);
        } else {
            logWarning(THIS_LOCATION, L"Splash property ignored. File \"", splashImage,
                       L"\" not found");
        }
    }
    if (std::optional<tstring_list> options =
            cfgFile.takeValues(CfgSection::JavaOptions, CfgKey::javaOptions)) {
        for (tstring& option : *options) {
            appendArgument(std::move(option));
        }
    }
    appendArgument(L"-Dstovel.app-path=" + launcherPath);
    if (const std::optional<tstring_list> mainModule =
            cfgFile.takeValues(application, CfgKey::mainModule)) {
        appendArgument(L"-m").appendArgument(CfgFile::lastValue(*mainModule));
    }
    if (const std::optional<tstring_list> mainClass =
            cfgFile.takeValues(application, CfgKey::mainClass)) {
        appendArgument(CfgFile::lastValue(*mainClass));
    }
    if (const std::optional<tstring_list> mainJar =
            cfgFile.takeValues(application, CfgKey::mainJar)) {
        appendArgument(L"-jar").appendArgument(CfgFile::lastValue(*mainJar));
    }
    if (std::optional<tstring_list> appArguments =
            cfgFile.takeValues(CfgSection::ArgOptions, CfgKey::arguments)) {
        for (tstring& argument : *appArguments) {
            appendArgument(std::move(argument));
        }
    }
    return *this;
}

namespace {

// Options of the Java launcher whose value is the next element, not a main class.
bool takesSeparateValue(const tstring& option) {
    static const wchar_t* const options[] = {
        L"-cp",
        L"-classpath",
        L"--class-path",
        L"-p",
        L"--module-path",
        L"--upgrade-module-path",
        L"--add-modules",
        L"--limit-modules",
        L"--add-reads",
        L"--add-exports",
        L"--add-opens",
        L"--patch-module",
        L"--enable-native-access",
        L"--source",
    };
    return std::any_of(std::begin(options), std::end(options),
                       [&option](const wchar_t* name) { return option == name; });
}

// The main module ("-m X"), the main jar ("-jar X") or the main class (the first
// element that is no option) ends the JVM options; the application's arguments follow.
bool endsJvmOptions(const tstring& element) {
    return element == L"-m" || element == L"-jar" || !tstrings::startsWith(element, L"-");
}

} // namespace

bool Jvm::hasSplashOption() const {
    // Element 0 is the program name.
    for (std::size_t i = 1; i < arguments.size() && !endsJvmOptions(arguments[i]); ++i) {
        if (tstrings::startsWith(arguments[i], L"-splash:")) {
            return true;
        }
        if (takesSeparateValue(arguments[i])) {
            ++i;
        }
    }
    return false;
}

void Jvm::applyEnvironmentVariables() const {
    for (std::size_t i = 0; i < envNames.size(); ++i) {
        SysInfo::setEnvVariable(envNames[i], envValues[i]);
    }
}

// A Jvm's launch in the runtime's terms, behind a launch data handle.
class JliLaunchData {
public:
    std::string jliLibraryPath;
    std::vector<std::string> jliArguments;
    tstring_list envNames;
    tstring_list envValues;

    // With a null block only measures the block; otherwise writes it there. Either
    // way returns its size.
    std::int32_t initJvmlLauncherData(JvmlLauncherData* block) const;
};

namespace {

// Lays a block out piece after piece from one cursor, without padding. Measuring
// (no block) and writing take the same steps, so they cannot disagree; while
// measuring, the addresses handed out are null.
class BlockCursor {
public:
    explicit BlockCursor(JvmlLauncherData* block)
        : base(reinterpret_cast<char*>(block)), offset(sizeof(JvmlLauncherData)) {}

    // A string and its terminating zero.
    template <typename Char>
    Char* putString(const std::basic_string<Char>& text) {
        char* const at = here();
        const std::size_t bytes = (text.size() + 1) * sizeof(Char);
        if (at) {
            std::memcpy(at, text.c_str(), bytes);
        }
        offset += bytes;
        return reinterpret_cast<Char*>(at);
    }

    // An array of pointers to the strings, optionally closed by a null entry, then
    // the strings.
    template <typename Char>
    Char** putStringArray(const std::vector<std::basic_string<Char>>& strings,
                          bool nullTerminated) {
        char* const array = here();
        offset += (strings.size() + (nullTerminated ? 1 : 0)) * sizeof(Char*);
        for (std::size_t i = 0; i < strings.size(); ++i) {
            storeEntry(array, i, putString(strings[i]));
        }
        if (nullTerminated) {
            storeEntry(array, strings.size(), nullptr);
        }
        return reinterpret_cast<Char**>(array);
    }

    std::int32_t size() const {
        if (offset > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                                  << L"JvmlLauncherData block of " << offset
                                                  << L" bytes is too large",
                                              THIS_LOCATION);
        }
        return static_cast<std::int32_t>(offset);
    }

private:
    char* here() const { return base ? base + offset : nullptr; }

    // The arrays start at any byte offset, so entries are stored bytewise.
    static void storeEntry(char* array, std::size_t index, const void* entry) {
        if (array) {
            std::memcpy(array + index * sizeof entry, &entry, sizeof entry);
        }
    }

    char* base;
    std::size_t offset;
};

} // namespace

std::int32_t JliLaunchData::initJvmlLauncherData(JvmlLauncherData* block) const {
    BlockCursor cursor(block);
    const char* const libPath = cursor.putString(jliLibraryPath);
    char** const argv = cursor.putStringArray(jliArguments, true);
    wchar_t** const names = cursor.putStringArray(envNames, false);
    wchar_t** const values = cursor.putStringArray(envValues, false);
    const std::int32_t size = cursor.size();

    if (!block) {
        logTrace(THIS_LOCATION, L"Need ", size, L" bytes for JvmlLauncherData buffer");
        return size;
    }
    block->libPath = libPath;
    block->argc = static_cast<std::int32_t>(jliArguments.size());
    block->envCount = static_cast<std::int32_t>(envNames.size());
    block->argv = argv;
    block->envNames = names;
    block->envValues = values;
    logTrace(THIS_LOCATION, L"Initialized ", size, L" bytes at ", static_cast<const void*>(block),
             L" address");
    return size;
}

namespace {

const JliLaunchData& launchDataOf(LaunchDataHandle handle) {
    if (!handle) {
        throw LxError<std::runtime_error>("Null launch data handle", THIS_LOCATION);
    }
    return *static_cast<const JliLaunchData*>(handle);
}

// The block in a buffer of at least the needed size; null for a smaller one.
JvmlLauncherData* writeBlock(const JliLaunchData& launchData, void* buffer,
                             std::int32_t bufferSize) {
    if (bufferSize < launchData.initJvmlLauncherData(nullptr)) {
        return nullptr;
    }
    if (!buffer) {
        throw LxError<std::runtime_error>("Null JvmlLauncherData buffer", THIS_LOCATION);
    }
    JvmlLauncherData* const block = static_cast<JvmlLauncherData*>(buffer);
    launchData.initJvmlLauncherData(block);
    return block;
}

// The table functions are called from plain code: whatever their work raises is
// reported at the calling function's location and goes no further. Returns whether
// the work was done.
template <typename Work>
bool reportingErrors(const SourceLocation& location, const Work& work) {
    try {
        work();
        return true;
    } catch (const std::runtime_error& e) {
        reportCaughtError(location, e);
    } catch (...) {
        reportCaughtError(location);
    }
    return false;
}

void closeHandle(LaunchDataHandle handle) {
    reportingErrors(THIS_LOCATION, [handle] { delete static_cast<JliLaunchData*>(handle); });
}

std::int32_t getJvmlLauncherDataSize(LaunchDataHandle handle) {
    std::int32_t size = -1;
    reportingErrors(THIS_LOCATION,
                    [&] { size = launchDataOf(handle).initJvmlLauncherData(nullptr); });
    return size;
}

JvmlLauncherData* initJvmlLauncherData(LaunchDataHandle handle, void* buffer,
                                       std::int32_t bufferSize) {
    JvmlLauncherData* block = nullptr;
    reportingErrors(THIS_LOCATION,
                    [&] { block = writeBlock(launchDataOf(handle), buffer, bufferSize); });
    return block;
}

const JvmlLauncherFunctions launcherFunctions = {closeHandle, getJvmlLauncherDataSize,
                                                 initJvmlLauncherData};

} // namespace

const JvmlLauncherFunctions* jvmLauncherFunctions() {
    return &launcherFunctions;
}

void resource_release::closeLaunchData(LaunchDataHandle handle) {
    jvmLauncherFunctions()->closeHandle(handle);
}

UniqueLaunchData Jvm::createLaunchData() const {
    auto launchData = std::make_unique<JliLaunchData>();
    launchData->jliLibraryPath = tstrings::toUtf8(libraryPath);
    for (const tstring& argument : arguments) {
        launchData->jliArguments.push_back(toAnsiArgument(argument, knownPaths));
    }
    launchData->envNames = envNames;
    launchData->envValues = envValues;
    return UniqueLaunchData(launchData.release());
}

void Jvm::launch(const RuntimeErrorOutput* errorOutput) const {
    // The handle belongs to makeJvmlLauncherData from here on.
    const UniqueMallocMemory<JvmlLauncherData> block(
        makeJvmlLauncherData(jvmLauncherFunctions(), createLaunchData().release(), nullptr));
    if (!block) {
        throw LxError<std::runtime_error>("Failed to make JvmlLauncherData block", THIS_LOCATION);
    }
    logTrace(THIS_LOCATION, L"JVM library: \"", libraryPath, L"\"");
    // The function keeps its own reference to the library; the first one goes at once.
    const DllFunction<JLI_LaunchFunc> jliLaunch(Dll(libraryPath), L"JLI_Launch");
    if (startJvmWithLaunchData(block.get(), jliLaunch) != 0) {
        // The runtime's own words say why; the first line stays the same either way.
        const tstring runtimeSays = errorOutput ? errorOutput->lastLines() : tstring();
        const std::string quoted = runtimeSays.empty() ? "" : "\n" + tstrings::toUtf8(runtimeSays);
        throw LxError<std::runtime_error>("Failed to launch JVM" + quoted, THIS_LOCATION);
    }
}

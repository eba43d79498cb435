#include "AppLauncher.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

#include "CfgFile.h"
#include "ErrorHandling.h"
#include "FileUtils.h"
#include "JvmLauncher.h"
#include "Log.h"
#include "SysInfo.h"

AppLauncher::AppLauncher()
    : AppLauncher(SysInfo::getExecutablePath(),
                  SysInfo::getCommandArgs(SysInfo::ProgramName::LeaveOut)) {}

AppLauncher::AppLauncher(const tstring& executablePath, const tstring_list& commandArgs)
    : commandArgs(commandArgs), executablePath(executablePath) {}

AppLauncher& AppLauncher::setImageRootDir(const tstring& dir) {
    imageRootDir = dir;
    return *this;
}

AppLauncher& AppLauncher::setFallbackRuntimeDir(const tstring& dir) {
    fallbackRuntimeDir = dir;
    return *this;
}

AppLauncher& AppLauncher::setApplicationDir(const tstring& dir) {
    applicationDir = dir;
    return *this;
}

AppLauncher& AppLauncher::setSearchPathVariable(const tstring& name) {
    searchPathVariable = name;
    return *this;
}

AppLauncher& AppLauncher::setSearchPath(const tstring& value) {
    searchPath = value;
    return *this;
}

AppLauncher& AppLauncher::addJvmLibCandidate(const tstring& path) {
    jvmLibCandidates.push_back(path);
    return *this;
}

AppLauncher& AppLauncher::addCfgSearchDir(const tstring& dir) {
    cfgSearchDirs.push_back(dir);
    return *this;
}

tstring AppLauncher::getCfgFilePath() const {
    const tstring cfgFileName =
        FileUtils::withoutExtension(FileUtils::basename(executablePath)) + L".cfg";
    for (const tstring& dir : cfgSearchDirs) {
        tstring path = FileUtils::joinPath(dir, cfgFileName);
        logTrace(THIS_LOCATION, L"Check [", path, L"] file exit");
        if (FileUtils::pathExists(path)) {
            return path;
        }
    }
    return FileUtils::joinPath(applicationDir, cfgFileName);
}

bool AppLauncher::searchPathHasAppDir() const {
    const tstring_list entries = FileUtils::searchPathEntries(tstrings::toLower(searchPath));
    return std::find(entries.begin(), entries.end(), tstrings::toLower(applicationDir)) !=
           entries.end();
}

namespace {

// The launcher library under the configured runtime directory, else under the
// default one. A relative runtime directory lies under the image root, wherever the
// launcher was started from.
tstring findJvmLib(const CfgFile& cfgFile, const tstring& defaultRuntimeDir,
                   const tstring& imageRootDir, const tstring_list& jvmLibNames) {
    const CfgFile::KeyValues& application = cfgFile.sectionValues(CfgSection::Application);
    const auto runtimeDirValues = application.find(CfgKey::runtimeDir);
    tstring runtimeDir;
    if (runtimeDirValues != application.end()) {
        runtimeDir = CfgFile::lastValue(runtimeDirValues->second);
        if (!runtimeDir.empty() && FileUtils::isRelativePath(runtimeDir)) {
            runtimeDir = FileUtils::joinPath(imageRootDir, runtimeDir);
        }
    } else {
        runtimeDir = defaultRuntimeDir;
        logTrace(THIS_LOCATION, L"Property \"", CfgKey::runtimeDir.name(), L"\" not found in \"",
                 CfgSection::Application.name(), L"\" section of launcher config file.",
                 L" Using Java runtime from \"", runtimeDir, L"\" directory");
    }
    for (const tstring& name : jvmLibNames) {
        tstring path = FileUtils::joinPath(runtimeDir, name);
        if (FileUtils::pathExists(path)) {
            return path;
        }
    }
    throw LxError<std::runtime_error>(tstrings::TextBuilder() << L"Failed to find JVM in \""
                                                              << runtimeDir << L"\" directory.",
                                      THIS_LOCATION);
}

} // namespace

std::unique_ptr<Jvm> AppLauncher::createJvmLauncher() const {
    const tstring cfgFilePath = getCfgFilePath();
    logTrace(THIS_LOCATION, L"Launcher config file path: \"", cfgFilePath, L"\"");

    const CfgFile::MacroTable macros = {
        {L"$APPDIR", applicationDir},
        {L"$BINDIR", FileUtils::dirname(executablePath)},
        {L"$ROOTDIR", imageRootDir},
    };
    CfgFile cfgFile = CfgFile::load(cfgFilePath).withMacrosExpanded(macros);
    // Arguments from the command line replace the configured ones and are taken
    // literally.
    if (!commandArgs.empty()) {
        cfgFile.replaceValues(CfgSection::ArgOptions, CfgKey::arguments, commandArgs);
    }

    auto jvm = std::make_unique<Jvm>();
    if (!searchPathHasAppDir()) {
        jvm->addEnvironmentVariable(searchPathVariable,
                                    searchPath + L";" + FileUtils::searchPathEntry(applicationDir));
    }
    jvm->setLibraryPath(findJvmLib(cfgFile, fallbackRuntimeDir, imageRootDir, jvmLibCandidates));
    // The paths the macros and the launcher put into the arguments.
    jvm->addKnownPath(executablePath)
        .addKnownPath(applicationDir)
        .addKnownPath(imageRootDir)
        .addKnownPath(FileUtils::dirname(executablePath));
    jvm->appendArgument(executablePath);
    jvm->setLauncherPath(executablePath);
    jvm->initFromConfigFile(std::move(cfgFile));
    return jvm;
}

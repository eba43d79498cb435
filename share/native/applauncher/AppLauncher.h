#pragma once

#include <memory>

#include "tstrings.h"

class Jvm;

// An application image as the launcher sees it, and the factory of its prepared
// Jvm: where the launcher, the application directory, the image root and the
// default Java runtime are, which variable is the library search path, and where
// to look for the launcher configuration file.
class AppLauncher {
public:
    // Reads the launcher's command-line arguments and its executable's path.
    AppLauncher();
    // A launcher at that path started with these arguments (the program name left
    // out).
    AppLauncher(const tstring& executablePath, const tstring_list& commandArgs);

    AppLauncher& setImageRootDir(const tstring& dir);
    AppLauncher& setFallbackRuntimeDir(const tstring& dir);
    AppLauncher& setApplicationDir(const tstring& dir);
    AppLauncher& setSearchPathVariable(const tstring& name);
    // The value of the library search path variable as this start read it (empty when
    // it is not set).
    AppLauncher& setSearchPath(const tstring& value);
    AppLauncher& addJvmLibCandidate(const tstring& path);
    AppLauncher& addCfgSearchDir(const tstring& dir);

    // The first lookup directory holding the configuration file, else the
    // application directory's file, whether it exists or not.
    tstring getCfgFilePath() const;

    // Whether the library search path variable lists the application directory.
    bool searchPathHasAppDir() const;

    std::unique_ptr<Jvm> createJvmLauncher() const;

private:
    tstring_list commandArgs;
    tstring executablePath;
    tstring fallbackRuntimeDir;
    tstring applicationDir;
    tstring searchPathVariable;
    tstring searchPath;
    tstring imageRootDir;
    tstring_list jvmLibCandidates;
    tstring_list cfgSearchDirs;
};

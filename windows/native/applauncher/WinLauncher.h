#pragma once

// The launcher's main routine, shared by the GUI and the console executables.

#include "tstrings.h"

class AppLauncher;
class PackageFile;

// How the launcher meets its user: a GUI program, which has no console of its own, or a
// command-line program, which runs on the console it was started from.
enum class LauncherVariant { Gui, Console };

// Finds the configuration file and the Java runtime and launches the application in
// this process; or, when "PATH" does not list the application directory, starts the
// launcher again in a job with "PATH" extended and ends this process with the child's
// exit code. Raises on failure.
void launchApp(LauncherVariant variant);

// Adds the package's directory under the directory the variable names to the
// configuration file's lookup directories. An unreadable variable is reported and
// skipped: the other lookup directories and the application directory remain.
void addCfgFileLookupDirForEnvVariable(const PackageFile& packageFile, AppLauncher& appLauncher,
                                       const tstring& envVarName);

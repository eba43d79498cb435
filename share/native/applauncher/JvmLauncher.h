#pragma once

#include "JvmLauncherLib.h"
#include "UniqueResource.h"
#include "tstrings.h"

class CfgFile;
class RuntimeErrorOutput;

namespace resource_release {
// Through the table of jvmLauncherFunctions(), as every holder of a handle must.
void closeLaunchData(LaunchDataHandle handle);
} // namespace resource_release

// A launch data handle and the duty to close it.
using UniqueLaunchData =
    UniqueResource<NullIsEmptyTraits<LaunchDataHandle, resource_release::closeLaunchData>>;

// A prepared launch of the Java runtime: its launcher library, the argument vector
// it receives (element 0 is the program name) and the environment variables to set
// before it starts.
class Jvm {
public:
    Jvm();
    ~Jvm();
    Jvm(const Jvm&) = delete;
    Jvm& operator=(const Jvm&) = delete;

    Jvm& setLibraryPath(const tstring& path);
    // The launcher executable's path, which the application finds in
    // "-Dstovel.app-path=".
    Jvm& setLauncherPath(const tstring& path);
    const tstring& getLibraryPath() const { return libraryPath; }

    Jvm& appendArgument(const tstring& value);
    // Takes the value over: a class path can be megabytes long.
    Jvm& appendArgument(tstring&& value);
    // A path that arguments may hold (a directory of the image, the launcher): such a
    // path goes in its short form where it holds ";", and where the ANSI code page
    // cannot hold the argument.
    Jvm& addKnownPath(const tstring& path);
    Jvm& addEnvironmentVariable(const tstring& name, const tstring& value);

    // Appends the options the configuration file asks for, then the application's
    // main module, class or jar and its arguments.
    Jvm& initFromConfigFile(const CfgFile& cfgFile);
    // The same for a file not used otherwise: its values are taken over, not copied.
    Jvm& initFromConfigFile(CfgFile&& cfgFile);

    // Whether one of the JVM options begins with "-splash:": the elements after the
    // program name and before the main class, module or jar. The application's own
    // arguments do not count.
    bool hasSplashOption() const;

    // Sets every recorded environment variable in this process.
    void applyEnvironmentVariables() const;

    // Runs the Java runtime in this process; returns when it returned 0. When the
    // runtime's error output is kept, the error of a failed launch quotes its last lines.
    void launch(const RuntimeErrorOutput* errorOutput = nullptr) const;

    // A new launch data object copied from this launch; its handle goes to whatever
    // closes it (makeJvmlLauncherData) with release().
    UniqueLaunchData createLaunchData() const;

    const tstring_list& getArguments() const { return arguments; }
    const tstring_list& getEnvNames() const { return envNames; }
    const tstring_list& getEnvValues() const { return envValues; }

private:
    tstring libraryPath;
    tstring launcherPath;
    tstring_list arguments;
    tstring_list envNames;
    tstring_list envValues;
    tstring_list knownPaths;
};

// The table of functions over launch data handles. The launcher executable exports
// it as jvmLauncherGetAPI.
const JvmlLauncherFunctions* jvmLauncherFunctions();

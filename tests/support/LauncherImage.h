#pragma once

#include <optional>

#include "AppImage.h"
#include "WinTestSupport.h"

namespace testsupport {

// The launcher executables of the build.
const tstring guiLauncher = L"stovel-launcher.exe";
const tstring consoleLauncher = L"stovel-launcher-console.exe";

// An image of a built launcher under the given name, with the probe runtime as its
// runtime directory and a main class; tests add what they need before laying it out.
AppImage probeImage(const tstring& name, const tstring& launcher = guiLauncher);

// The launcher restarts itself unless "PATH" lists the application directory.
enum class Road { Restart, InProcess };

const char* roadName(Road road);

// The environment of one launcher start: this process's environment without the
// launcher's and the probe runtime's settings (STOVEL_*). Names are matched without
// regard to case, as Windows matches them.
class LaunchEnvironment {
public:
    LaunchEnvironment();

    LaunchEnvironment& set(const tstring& name, const tstring& value);
    LaunchEnvironment& unset(const tstring& name);
    std::optional<tstring> get(const tstring& name) const;
    // On the in-process road "PATH" lists the image's application directory.
    LaunchEnvironment& takeRoad(Road road, const AppImageLayout& layout);

    const Environment& variables() const { return environment; }

private:
    Environment::const_iterator find(const tstring& name) const;

    Environment environment;
};

} // namespace testsupport

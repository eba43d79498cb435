#pragma once

#include <optional>

#include "AppImage.h"
#include "TestSupport.h"

namespace testsupport {

// An image of the built launcher under the given name, with the probe runtime as its
// runtime directory and a main class; tests add what they need before laying it out.
AppImage probeImage(const tstring& name);

// The environment of one launcher start: this process's environment without the
// launcher's and the probe runtime's settings (STOVEL_*). Names are matched without
// regard to case, as Windows matches them.
class LaunchEnvironment {
public:
    LaunchEnvironment();

    LaunchEnvironment& set(const tstring& name, const tstring& value);
    LaunchEnvironment& unset(const tstring& name);
    std::optional<tstring> get(const tstring& name) const;

    const Environment& variables() const { return environment; }

private:
    Environment::const_iterator find(const tstring& name) const;

    Environment environment;
};

} // namespace testsupport

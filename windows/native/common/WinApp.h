#pragma once

#include <new>

#include "app.h"

namespace app {

// The Windows GUI frame around launch(): a console when logging is enabled, and a
// message box for the last error.
int wlaunch(const std::nothrow_t&, const LaunchRoutine& routine);

} // namespace app

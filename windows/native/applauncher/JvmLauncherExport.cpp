#include "JvmLauncher.h"

// The table of launch data functions under the executable's one export, undecorated,
// for callers that find it with GetProcAddress. Linked into every executable that
// exports it as an object of its own: nothing in the program calls it by this name.
extern "C" __declspec(dllexport) const JvmlLauncherFunctions* jvmLauncherGetAPI() {
    return jvmLauncherFunctions();
}

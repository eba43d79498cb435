// The entry point of the console launcher: errors and the trace on the standard error
// stream of the console it runs on.
#include <new>

#include "WinLauncher.h"
#include "app.h"

int wmain() {
    return app::launch(std::nothrow, [] { launchApp(LauncherVariant::Console); });
}

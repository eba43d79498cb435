// The entry point of the GUI launcher: errors in a message box, a console only for the
// trace.
#include <windows.h>

#include <new>

#include "WinLauncher.h"
#include "WinApp.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    return app::wlaunch(std::nothrow, [] { launchApp(LauncherVariant::Gui); });
}

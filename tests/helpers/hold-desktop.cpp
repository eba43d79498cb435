// Holds the window station's desktop open until it is ended. Under Wine the first
// program that needs the desktop starts the process that provides it, and that
// process keeps the standard handles of the program that started it; a test that
// reads a GUI program's output through pipes starts this helper first, without
// pipes, so that the desktop is there already and nothing holds the pipes open.
#include <windows.h>

int wmain() {
    GetDesktopWindow();
    // A message queue that waits for input: the starter's WaitForInputIdle returns
    // once the desktop is up.
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
    }
    return 0;
}

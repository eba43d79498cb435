// jvm.dll and splashscreen.dll of the probe runtime: they tell the events file when
// they are loaded and unloaded.
#include <windows.h>

#include "ProbeSupport.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        probe::appendEvent(PROBE_MODULE_NAME " loaded");
    } else if (reason == DLL_PROCESS_DETACH) {
        // A non-null reserved pointer means the process is ending, not FreeLibrary.
        probe::appendEvent(reserved ? PROBE_MODULE_NAME " unloaded at exit"
                                    : PROBE_MODULE_NAME " unloaded");
    }
    return TRUE;
}

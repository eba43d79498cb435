#pragma once

// Starting a program from a test, a test helper or the demonstration.

#include <windows.h>

namespace testsupport {

// CreateProcessW with the same arguments, tried again when Wine refuses a start with
// ERROR_INTERNAL_ERROR: it does so now and then right after a fresh wineserver starts
// or after a program crashed, and a start a moment later works. Every other failure,
// and the last of that one, is returned at once with the last error set.
bool createProcess(const wchar_t* program, wchar_t* commandLine, BOOL inheritHandles,
                   DWORD creationFlags, void* environment, const wchar_t* workingDirectory,
                   STARTUPINFOW& startup, PROCESS_INFORMATION& process);

} // namespace testsupport

#pragma once

// Starting a program from a test, a test helper or the demonstration.

#include <windows.h>

#include <string>

namespace testsupport {

// CreateProcessW with the same arguments, tried again when Wine refuses a start with
// ERROR_INTERNAL_ERROR: it does so now and then right after a fresh wineserver starts,
// after a program crashed or on a loaded machine, and a start a moment later works.
// Each new start is said on standard error, so that a run shows that Wine, not the
// program, failed. Every other failure, and the last of that one, is returned at once
// with the last error set.
bool createProcess(const wchar_t* program, wchar_t* commandLine, BOOL inheritHandles,
                   DWORD creationFlags, void* environment, const wchar_t* workingDirectory,
                   STARTUPINFOW& startup, PROCESS_INFORMATION& process);

// Whether a program's standard error says that Wine refused it a start of its own with
// ERROR_INTERNAL_ERROR: the launcher's report of its restart ("System error [1359]").
bool reportsARefusedStart(const std::string& standardError);

} // namespace testsupport

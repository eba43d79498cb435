#pragma once

#include <optional>
#include <string>

#ifdef PROBE_SUPPORT_BUILD
#define PROBE_SUPPORT_API __declspec(dllexport)
#else
#define PROBE_SUPPORT_API __declspec(dllimport)
#endif

// probesupport.dll: what the probe runtime's libraries share, reading their settings
// from the environment and appending to the events file. It lies only in the probe's
// bin directory, as a real runtime's C runtime does.
namespace probe {

// The value of an environment variable, or nothing when it is not set.
PROBE_SUPPORT_API std::optional<std::wstring> environmentVariable(const wchar_t* name);

// Appends the line and a line feed to the file named by STOVEL_PROBE_EVENTS, when it
// is set. Safe to call from DllMain: it uses nothing but kernel32.
PROBE_SUPPORT_API void appendEvent(const char* line);

} // namespace probe

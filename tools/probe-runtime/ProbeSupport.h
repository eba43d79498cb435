#pragma once

#include <optional>
#include <string>

// What the probe runtime's libraries share: reading their settings from the
// environment and appending to the events file.
namespace probe {

// The value of an environment variable, or nothing when it is not set.
std::optional<std::wstring> environmentVariable(const wchar_t* name);

// Appends the line and a line feed to the file named by STOVEL_PROBE_EVENTS, when it
// is set. Safe to call from DllMain: it uses nothing but kernel32.
void appendEvent(const char* line);

} // namespace probe

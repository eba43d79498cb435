#pragma once

#include <cstddef>
#include <new>
#include <vector>

#include "tstrings.h"

struct HINSTANCE__;

// The launcher's questions to the operating system. Failed calls raise SysErrors.
namespace SysInfo {

enum class ProgramName { Keep = 0, LeaveOut = 1 };

tstring_list getCommandArgs(ProgramName programName);

// The positions, in what getCommandArgs gives, of the arguments that are no text of the
// platform's encoding (not UTF-8 on Linux, where getCommandArgs gives them as empty;
// UTF-16 with an unpaired surrogate on Windows).
std::vector<std::size_t> getCommandArgsNotText(ProgramName programName);

// The module that holds the launcher's code; its reference count is not changed.
HINSTANCE__* getCurrentModuleHandle();
tstring getCurrentModulePath();
tstring getExecutablePath();
tstring getSystemDirectory();

// Raises when the variable is not set.
tstring getEnvVariable(const tstring& name);
// The default when the variable is not set or cannot be read.
tstring getEnvVariable(const std::nothrow_t&, const tstring& name, const tstring& defaultValue);
void setEnvVariable(const tstring& name, const tstring& value);
// False when the system refuses the variable.
bool setEnvVariable(const std::nothrow_t&, const tstring& name, const tstring& value);
// Removes the variable from the environment; one that is not set is no error.
void removeEnvVariable(const tstring& name);

} // namespace SysInfo

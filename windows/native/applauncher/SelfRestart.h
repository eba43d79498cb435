#pragma once

#include "WinLauncher.h"
#include "tstrings.h"

// The restart road: the launcher starts its own executable again as a child in a job,
// with the environment the child needs, and waits for it.

// Set by a launcher that restarts itself, for its child only, to the child's path.
extern const wchar_t* const restartedChildMarker;

// Whether this process is the child of a launcher at launcherPath that restarted
// itself: such a child never restarts again, whatever "PATH" looks like to it. The
// marker is removed at once, so that the application's own processes (another
// launcher among them) do not inherit it.
bool isRestartedChild(const tstring& launcherPath);

// CreateProcessW starts no program whose path has MAX_PATH characters or more (under
// Wine not even by its short name): raises the error that says so and what helps,
// instead of a failed start.
void checkLauncherCanRestart(const tstring& launcherPath, const tstring& appDir);

// Starts the launcher at launcherPath again with these arguments, inside a job that
// ends it when this process ends, marked as the restarted child; waits for it and
// returns its exit code. The caller has set the child's environment.
int restartInJob(LauncherVariant variant, const tstring& launcherPath,
                 const tstring_list& commandArgs);

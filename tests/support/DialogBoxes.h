#pragma once

// Message boxes as a user sees them, found from outside the program that shows them.

#include <windows.h>

#include <vector>

#include "tstrings.h"

namespace testsupport {

// The window's class name ("#32770" for a dialog box).
tstring windowClass(HWND window);
// The window's text: a dialog box's caption.
tstring windowText(HWND window);
// The text of a message box: its static control with the id 0xFFFF.
tstring messageBoxText(HWND box);

// The visible dialog boxes of the process and of its children (a launcher restarted in
// a job).
std::vector<HWND> dialogBoxesOf(DWORD processId);

} // namespace testsupport

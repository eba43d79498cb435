#pragma once

#include "tstrings.h"

// The names Windows gives a file, checked the same way wherever the tool runs: an image
// that the native tool lays out on Linux is installed on Windows.
namespace WindowsNames {

// Why Windows keeps no file under the name; empty when it does. A device name (CON,
// PRN, AUX, NUL, COM0-9, LPT0-9) with any extension and in any case; the characters
// < > : " / \ | ? * and the control characters; a trailing dot or space; "." and "..";
// the empty name.
tstring fault(const tstring& name);

// The name as Windows compares names, which takes a letter in either case for one:
// two names that fold the same are one file there.
tstring folded(const tstring& name);

} // namespace WindowsNames

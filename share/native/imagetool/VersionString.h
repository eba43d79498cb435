#pragma once

#include <vector>

#include "tstrings.h"

// Version strings as packagers give them: three or four decimal numbers joined by dots.
// The executable's version block and the installer's product version read them alike
// and differ in what each number may be.
namespace VersionString {

// "X.Y.Z" or "X.Y.Z.W", each number from 0 to 65535, as four numbers (W = 0 when left
// out): the numeric file and product versions of an executable. Raises with a message
// that names the form for anything else.
std::vector<unsigned short> parseExecutableVersion(const tstring& text);

// The product version of a Windows Installer package: "X.Y.Z" or "X.Y.Z.W" with X and Y
// at most 255 and Z and W at most 65535, as three or four numbers. Windows Installer
// compares only the first three; a fourth is kept and ignored by upgrades. Raises with a
// message that names the limits for anything else.
std::vector<unsigned> parseInstallerVersion(const tstring& text);

} // namespace VersionString

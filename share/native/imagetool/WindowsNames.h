#pragma once

#include <map>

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

// The names of one tree as Windows will hold them, each added with where it comes from:
// raises, naming the path and its origin, for a name Windows keeps no file under, and
// naming both origins for a name that Windows takes for one added before.
class Registry {
public:
    // The path under the tree's root, its names joined with a backslash.
    void add(const tstring& relative, const tstring& origin);

private:
    // The origin of every path, by its folded form.
    std::map<tstring, tstring> origins;
};

} // namespace WindowsNames

#pragma once

#include <string>

#include "tstrings.h"

// A path of the launcher's code as the host's file functions take it: UTF-8, with
// every backslash a slash. The portable code joins paths with a backslash, as
// Windows writes them; on the host a name holding a backslash cannot be reached.
std::string hostPath(const tstring& path);

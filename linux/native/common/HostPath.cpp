/*
 * Encodes a path as UTF-8 before swapping separators, which is safe bytewise because no multi-byte
 * sequence contains a backslash byte.
 */
#include "HostPath.h"

#include <algorithm>

std::string hostPath(const tstring& path) {
    std::string bytes = tstrings::toUtf8(path);
    std::replace(bytes.begin(), bytes.end(), '\\', '/');
    return bytes;
}

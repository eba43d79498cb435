#pragma once

#include <cstdint>
#include <optional>

#include "tstrings.h"

// The time a reproducible build gives its outputs: SOURCE_DATE_EPOCH, the seconds since
// 1970-01-01 UTC of the sources (in practice their last commit), as the Reproducible
// Builds practice names it.
namespace SourceDateEpoch {

// The variable's value; unset when it is not set. Raises, naming the variable, for a
// value that is no such number (decimal digits, at most 253402300799: 9999-12-31).
std::optional<std::int64_t> fromEnvironment();

// The time of what is made now: SOURCE_DATE_EPOCH when it is set, otherwise the clock's.
std::int64_t buildTime();

// Sets the modification time of the directory, of everything in it and of the links it
// holds (not of what they point to), deepest first, so that no change made on the way
// gives a directory another time.
void stampTree(const tstring& dir, std::int64_t secondsSince1970);

} // namespace SourceDateEpoch

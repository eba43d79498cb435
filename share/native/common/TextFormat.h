#pragma once

// The formatting library (Debian's libfmt-dev), header-only. Formats are compiled
// (FMT_COMPILE): only the code for the integers the launcher writes is linked. The
// thousands separator is fixed, so that nothing brings in the locale, and with it the
// stream and facet machinery of the C++ library.
#define FMT_HEADER_ONLY
#define FMT_STATIC_THOUSANDS_SEPARATOR ','
#include <fmt/compile.h>
#include <fmt/xchar.h>

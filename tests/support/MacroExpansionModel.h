#pragma once

#include <map>
#include <optional>
#include <utility>

#include "tstrings.h"

namespace testsupport {

// The expansion of the configuration file's macros as the format words it, for
// comparison with the launcher's: passes, each replacing macro after macro in
// ascending order of name every occurrence of the name from the left, the search
// going on after the inserted text, until a pass changes nothing. Nothing when the
// value has not settled within the passes given, or its text has grown past the
// length given.
inline std::optional<tstring> expandedByPasses(tstring text,
                                               const std::map<tstring, tstring>& macros,
                                               int maxPasses, std::size_t maxLength) {
    for (int pass = 0; pass < maxPasses && text.size() <= maxLength; ++pass) {
        tstring next = text;
        for (const auto& [name, replacement] : macros) {
            for (std::size_t at = name.empty() ? tstring::npos : next.find(name);
                 at != tstring::npos; at = next.find(name, at + replacement.size())) {
                next.replace(at, name.size(), replacement);
            }
        }
        if (next == text) {
            return text;
        }
        text = std::move(next);
    }
    return std::nullopt;
}

} // namespace testsupport

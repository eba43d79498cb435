#pragma once

#include <map>
#include <optional>
#include <utility>

#include "tstrings.h"

namespace testsupport {

// The expansion of the configuration file's macros as the format words it, for
// comparison with the launcher's: passes, each replacing macro after macro in
// ascending order of name every occurrence of the name from the left, the search
// going on after the inserted text, until a pass changes nothing. expandedByPasses
// gives nothing when the value has not settled within the passes given, or its text
// has grown past the length given.
// The text after one macro's step of a pass. The search going on after each inserted
// text is the search of the text before the step going on after each match; the new
// text is written piece after piece, so that a step takes time in proportion to the
// text's length, however many names it holds.
inline tstring replacedFromTheLeft(const tstring& text, const tstring& name,
                                   const tstring& replacement) {
    if (name.empty()) {
        return text;
    }
    tstring result;
    std::size_t copied = 0;
    for (std::size_t at = text.find(name); at != tstring::npos;
         at = text.find(name, at + name.size())) {
        result.append(text, copied, at - copied).append(replacement);
        copied = at + name.size();
    }
    return result.append(text, copied);
}

// How passes went, given the most passes and the longest text to run them to, and how
// many characters in all they may go through (the sum of the passes' lengths).
struct Passes {
    // The text they settled on.
    std::optional<tstring> settled;
    // Whether they went through all the characters given before they settled.
    bool ranOutOfWork = false;
};

inline Passes runPasses(tstring text, const std::map<tstring, tstring>& macros, int maxPasses,
                        std::size_t maxLength, std::size_t maxWork) {
    Passes passes;
    std::size_t work = 0;
    for (int pass = 0;; ++pass) {
        if (text.size() > maxLength || pass == maxPasses) {
            return passes;
        }
        work += text.size();
        if (work > maxWork) {
            passes.ranOutOfWork = true;
            return passes;
        }
        tstring next = text;
        for (const auto& [name, replacement] : macros) {
            next = replacedFromTheLeft(next, name, replacement);
        }
        if (next == text) {
            passes.settled = std::move(text);
            return passes;
        }
        text = std::move(next);
    }
}

inline std::optional<tstring> expandedByPasses(const tstring& text,
                                               const std::map<tstring, tstring>& macros,
                                               int maxPasses, std::size_t maxLength) {
    return runPasses(text, macros, maxPasses, maxLength, std::size_t(-1)).settled;
}

} // namespace testsupport

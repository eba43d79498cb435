#pragma once

#include <map>
#include <optional>
#include <vector>

#include "tstrings.h"

// Expands the path macros of the configuration file in its values. The format
// defines expansion by passes: a pass replaces, macro by macro in ascending order of
// name, every occurrence of the macro's name from left to right, continuing after
// each inserted text; passes repeat until one changes nothing. The expander runs
// those passes, as many as a value takes, and tells a value that never settles by
// one of three signs, each of which only such a value shows:
// - a text that comes back after passes that changed it: it goes round for ever;
// - with a table where every replacement is longer than its name and holds a name
//   (an image directory whose name holds "$APPDIR"), any name in the value: every
//   pass then replaces at least one name, brings one back and lengthens the text;
// - a text longer than any that a settling value reaches when every replaced name
//   takes at least one of the value's characters with it, as with the launcher's
//   own macros, whose replacements are absolute paths.
// With the launcher's macros the answer is so exact for every value. A table whose
// replacements hold names that multiply from pass to pass (no image path does) may
// settle only past the last bound, and its value is stopped there.
class MacroExpander {
public:
    // Macros with an empty name change nothing and are left out.
    explicit MacroExpander(const std::map<tstring, tstring>& macros);

    // The value after the last pass that changed it; nothing when passes would change
    // it for ever.
    std::optional<tstring> expand(const tstring& value) const;

private:
    struct Macro {
        tstring name;
        tstring replacement;
    };

    // One pass over the text; nothing when the text holds no name.
    std::optional<tstring> afterPass(const tstring& text) const;
    bool holdsName(const tstring& text) const;

    std::vector<Macro> macros;
    std::size_t replacementsLength = 0;
    bool everyPassLengthensANameBack = false;
};

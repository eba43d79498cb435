#pragma once

#include <map>
#include <vector>

#include "tstrings.h"

// Expands the path macros of the configuration file in its values. The format
// defines expansion by passes: a pass replaces, macro by macro in ascending order of
// name, every occurrence of the macro's name from left to right, continuing after
// each inserted text; passes repeat until one changes nothing. The expander runs
// those passes, as many as a value takes, and tells a value that never settles by
// one of three signs, the first two of which only such a value can show:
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
    explicit MacroExpander(const std::map<tstring, tstring>& table);

    // Makes the value what the last pass that changed it left; false, with the value
    // as it was, when passes would change it for ever.
    bool expand(tstring& value) const;

private:
    struct Macro {
        tstring name;
        tstring replacement;
    };

    // One pass over the text, whose names begin at the position or after it, into the
    // result (the scratch string takes turns with it); false when it replaced no name.
    // The position becomes the first where a name can begin in the new text (none:
    // npos).
    bool afterPass(const tstring& text, std::size_t& from, tstring& result, tstring& scratch) const;
    std::size_t firstNameStart(const tstring& text, std::size_t from) const;
    bool holdsName(const tstring& text) const;

    std::vector<Macro> macros;
    // The first character of every name: a text without any holds no name, which one
    // look tells for most texts, the expanded ones above all.
    tstring nameStarts;
    std::size_t replacementsLength = 0;
    bool everyPassLengthensANameBack = false;
};

#pragma once

#include <string>

#include "tstrings.h"

// Windows code page 1252 (Western European), the one code page a package built with wixl
// holds its texts in.
namespace CodePage1252 {

// Latin-1 from U+00A0 on, ASCII, and the 27 characters the code page puts between 0x80
// and 0x9F.
bool holds(wchar_t c);
bool holds(const tstring& text);

// The text's bytes in the code page; raises, naming the text, for a character it lacks.
std::string encode(const tstring& text);

} // namespace CodePage1252

/*
 * Expands the command line by replacing file references with the arguments read from those files.
 * expand hands each file's text to parse, which cuts it into numbered lines, and parseLine appends
 * each line's arguments to one shared list, so their order is kept. Each argument from a file
 * carries its origin, while those typed directly have an empty one.
 */
#include "OptionsFile.h"

#include <stdexcept>
#include <utility>

#include "ErrorHandling.h"
#include "FileBytes.h"

namespace OptionsFile {

namespace {

constexpr std::string_view utf8ByteOrderMark = "\xEF\xBB\xBF";

bool isBlank(char c) {
    // Lines are cut at '\n' alone, so the '\r' of a Windows line end has to count as blank.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

tstring lineOrigin(const tstring& fileName, std::size_t lineNumber) {
    return (tstrings::TextBuilder() << L"Options file \"" << fileName << L"\", line " << lineNumber)
        .tstr();
}

// Reads the arguments of one line into the list.
void parseLine(std::string_view line, const tstring& fileName, std::size_t lineNumber,
               Arguments& args) {
    std::size_t i = 0;
    while (i < line.size() && isBlank(line[i])) {
        ++i;
    }
    // Only the start of a line is tested: a "#" after an argument is plain text.
    if (i < line.size() && line[i] == '#') {
        return;
    }
    while (i < line.size()) {
        std::string arg;
        // Quotes may open in the middle of an argument: --name="My App" becomes --name=My App.
        while (i < line.size() && !isBlank(line[i])) {
            const char c = line[i++];
            if (c != '"' && c != '\'') {
                arg += c;
                continue;
            }
            const std::size_t closing = line.find(c, i);
            if (closing == std::string_view::npos) {
                throw LxError<std::runtime_error>(
                    tstrings::TextBuilder()
                        << lineOrigin(fileName, lineNumber) << L": the quote "
                        << tstring(1, static_cast<wchar_t>(c)) << L" is not closed on its line",
                    THIS_LOCATION);
            }
            arg.append(line.substr(i, closing - i));
            i = closing + 1;
        }
        tstring decoded = tstrings::fromUtf8(arg);
        // An empty result from text that was not empty means the decoding failed. A bare "" leaves
        // arg empty too and passes as an empty argument.
        if (decoded.empty() && !arg.empty()) {
            throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                                  << lineOrigin(fileName, lineNumber)
                                                  << L": the text is not UTF-8",
                                              THIS_LOCATION);
        }
        args.push_back({std::move(decoded), lineOrigin(fileName, lineNumber)});
        // Without this, blanks at the end of a line would yield one more, empty argument.
        while (i < line.size() && isBlank(line[i])) {
            ++i;
        }
    }
}

} // namespace

Arguments parse(std::string_view text, const tstring& fileName) {
    // Left in place, the mark would become part of the first argument or hide a "#" that opens the
    // file.
    if (text.substr(0, utf8ByteOrderMark.size()) == utf8ByteOrderMark) {
        text.remove_prefix(utf8ByteOrderMark.size());
    }
    Arguments args;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        ++lineNumber;
        parseLine(text.substr(0, end), fileName, lineNumber, args);
        // A last line without a line end takes all the remaining text, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return args;
}

Arguments expand(const tstring_list& args) {
    Arguments expanded;
    for (const tstring& arg : args) {
        // A lone "@" names no file and stays an ordinary argument.
        if (arg.size() < 2 || arg[0] != L'@') {
            expanded.push_back({arg, {}});
            continue;
        }
        const tstring fileName = arg.substr(1);
        for (Argument& fromFile : parse(FileBytes::read(fileName), fileName)) {
            expanded.push_back(std::move(fromFile));
        }
    }
    return expanded;
}

} // namespace OptionsFile

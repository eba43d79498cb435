// osslsigncode's output as a failure shows it, for any output: no pass-phrase or PIN
// prompt ever shows, a short report holds at most a screenful of lines, none of them
// blank, and every line of it is in the full report or is the reason of an OpenSSL error
// line there.

#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "SigningDiagnosis.h"

namespace {

using fuzzsupport::require;
using SigningDiagnosis::Detail;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        require(end != std::string::npos, "every line shown ends with a line end");
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

void checkNoPrompt(const std::string& shown) {
    require(shown.find("Enter PEM pass phrase:") == std::string::npos, "no pass-phrase prompt");
    require(shown.find("Enter PKCS#11 token PIN") == std::string::npos, "no PIN prompt");
}

} // namespace

// The standard error up to a NUL byte, then the standard output.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::InputReader input(data, size);
    const std::string_view errors = input.field('\0');
    const std::string_view output = input.rest();
    SigningDiagnosis::problemIn(std::string(errors) + std::string(output));
    SigningDiagnosis::hasTimestamp(output);

    const std::string full = SigningDiagnosis::shown(errors, output, Detail::Full);
    const std::string brief = SigningDiagnosis::shown(errors, output, Detail::Short);
    checkNoPrompt(full);
    checkNoPrompt(brief);
    const std::vector<std::string> fullLines = linesOf(full);
    const std::vector<std::string> briefLines = linesOf(brief);
    require(briefLines.size() <= 13, "a short report holds at most twelve lines and a count");
    for (std::size_t i = 0; i < briefLines.size(); ++i) {
        const std::string& line = briefLines[i];
        require(line.find_first_not_of(" \t\r") != std::string::npos, "no blank line");
        if (i == 12) {
            require(line.front() == '(' && line.find(" more lines)") != std::string::npos,
                    "the thirteenth line counts the lines left out");
            continue;
        }
        bool found = false;
        for (const std::string& whole : fullLines) {
            found = found || whole == line ||
                    (whole.find(":error:") != std::string::npos &&
                     whole.find(line.substr(0, line.find(" ("))) != std::string::npos);
        }
        require(found, "every line of a short report comes from the full one");
    }
    return 0;
}

/*
 * Checks and splits dotted version numbers for two uses that differ only in their limits. Both
 * public functions pass their four limits to parseFields, which reports a bad form and a number
 * out of range alike as no result, and each turns that into its own message. "1.300.0" is thus a
 * valid executable version, given as 1, 300, 0, 0, but no installer version, because 300 exceeds
 * 255.
 */
#include "VersionString.h"

#include <array>
#include <cwchar>
#include <optional>
#include <stdexcept>

#include "ErrorHandling.h"

namespace {

// The numbers of "A.B.C" or "A.B.C.D" when each is at most its limit; none otherwise.
// A number has one to five digits, so that none overflows on the way.
std::optional<std::vector<unsigned>> parseFields(const tstring& text,
                                                 const std::array<unsigned, 4>& limits) {
    std::vector<unsigned> fields;
    for (std::size_t start = 0;;) {
        // After a trailing dot the start equals the text's length, so the part comes out empty and
        // "1.2.3." is refused, as "1..2" is.
        const std::size_t dot = text.find(L'.', start);
        const tstring part = text.substr(start, dot == tstring::npos ? tstring::npos : dot - start);
        // The count is checked before the limits are indexed with it below, so a fifth field is
        // refused. The check for digits is needed because wcstoul would accept a sign or leading
        // blanks.
        if (part.empty() || part.size() > 5 || fields.size() == limits.size() ||
            part.find_first_not_of(L"0123456789") != tstring::npos) {
            return std::nullopt;
        }
        // Five digits give at most 99999; leading zeros count as digits, so "00001" is 1 and
        // "000001" is refused.
        const unsigned value = static_cast<unsigned>(std::wcstoul(part.c_str(), nullptr, 10));
        if (value > limits[fields.size()]) {
            return std::nullopt;
        }
        fields.push_back(value);
        if (dot == tstring::npos) {
            break;
        }
        start = dot + 1;
    }
    if (fields.size() < 3) {
        return std::nullopt;
    }
    return fields;
}

} // namespace

namespace VersionString {

std::vector<unsigned short> parseExecutableVersion(const tstring& text) {
    const std::optional<std::vector<unsigned>> fields =
        parseFields(text, {65535, 65535, 65535, 65535});
    if (!fields) {
        throw LxError<std::runtime_error>(
            tstrings::TextBuilder()
                << L"The version \"" << text
                << L"\" is not of the form X.Y.Z or X.Y.Z.W with numbers from 0 to 65535",
            THIS_LOCATION);
    }
    // The limits of 65535 make the narrowing lossless.
    std::vector<unsigned short> numbers(fields->begin(), fields->end());
    numbers.resize(4, 0);
    return numbers;
}

std::vector<unsigned> parseInstallerVersion(const tstring& text) {
    const std::optional<std::vector<unsigned>> fields = parseFields(text, {255, 255, 65535, 65535});
    if (!fields) {
        throw LxError<std::runtime_error>(
            tstrings::TextBuilder()
                << L"The version \"" << text << L"\" cannot be an installer's version: Windows "
                << L"Installer takes X.Y.Z (a fourth field is ignored) with major and minor "
                << L"versions up to 255 and a build number up to 65535",
            THIS_LOCATION);
    }
    // Not padded, unlike the executable's version: three fields stay three.
    return *fields;
}

} // namespace VersionString

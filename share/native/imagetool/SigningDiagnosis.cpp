#include "SigningDiagnosis.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include <vector>

namespace SigningDiagnosis {

namespace {

// What osslsigncode 2.9 and OpenSSL 3 print for each problem, in the order they are
// looked for: a wrong PIN also prints that the key was not found, so the PIN comes
// first, and so does a missing token.
const std::array<std::pair<Problem, std::string_view>, 18> signs = {{
    {Problem::ModuleNotLoaded, "Unable to load module"},
    {Problem::ModuleNotLoaded, "Unable to load PKCS#11 module"},
    {Problem::NoSuchToken, "No matching initialized token was found"},
    {Problem::WrongPassword, "PIN incorrect"},
    {Problem::WrongPassword, "No PIN code was entered"},
    {Problem::WrongPassword, "(Wrong password?)"},
    {Problem::WrongPassword, "mac verify failure"},
    {Problem::NoSuchKey, "The private key was not found at"},
    {Problem::NoSuchKey, "object not found"},
    {Problem::KeyDoesNotMatchCertificate, "key values mismatch"},
    {Problem::NotForCodeSigning, "Unsupported Signer's certificate purpose"},
    {Problem::CertificateExpired, "certificate has expired"},
    {Problem::CertificateNotYetValid, "certificate is not yet valid"},
    {Problem::NotSigned, "No signature found"},
    {Problem::TimestampServerFailed, "HTTP failure"},
    {Problem::NoTimestampReply, "Failed to convert timestamp reply"},
    {Problem::TimestampForAnotherFile, "File's message digest verification: failed"},
    {Problem::TimestampNotTrusted, "Timestamp Server Signature verification: failed"},
}};

// The prompts OpenSSL prints when a key's pass phrase or a token's PIN did not open it
// and it asks again, where no one can answer.
const std::array<std::string_view, 2> prompts = {"Enter PEM pass phrase:",
                                                 "Enter PKCS#11 token PIN"};

const std::size_t shortLines = 12;

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::string withoutPrompts(std::string_view text) {
    std::string result(text);
    // What is left around a prompt could join into another: look again from the start.
    for (bool removed = true; removed;) {
        removed = false;
        for (const std::string_view prompt : prompts) {
            const std::size_t at = result.find(prompt);
            if (at == std::string::npos) {
                continue;
            }
            std::size_t end = at + prompt.size();
            // A prompt for a PIN names the token after it, up to its colon.
            if (prompt.back() != ':') {
                end = std::min(result.find(':', end), result.size());
                end = end == result.size() ? end : end + 1;
            }
            result.erase(at, end - at);
            removed = true;
        }
    }
    return result;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        line.erase(line.find_last_not_of(" \t\r") + 1);
        if (!line.empty()) {
            lines.push_back(line);
        }
        start = end + 1;
    }
    return lines;
}

// OpenSSL's error stack: "PID:error:CODE:LIBRARY:FUNCTION:REASON:FILE:LINE:DATA", of
// which the reason and the data are for people.
bool isErrorStackLine(const std::string& line, std::string& reason) {
    const std::size_t colon = line.find(":error:");
    if (colon == std::string::npos || colon == 0 ||
        !std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                     [](unsigned char c) { return std::isxdigit(c) != 0; })) {
        return false;
    }
    std::vector<std::string> fields;
    std::size_t start = colon + 7;
    while (fields.size() < 6) {
        const std::size_t end = line.find(':', start);
        if (end == std::string::npos) {
            return false;
        }
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    fields.push_back(line.substr(start));
    // A line without a reason says nothing in short: it is shown whole, as other lines are.
    if (fields[3].find_first_not_of(" \t\r") == std::string::npos) {
        return false;
    }
    reason = fields[3];
    if (!fields[6].empty()) {
        reason += " (" + fields[6] + ")";
    }
    return true;
}

// The lines of a report that say what failed: osslsigncode's messages and the reasons
// of OpenSSL's errors, not the dumps of certificates and digests, nor its closing
// "Failed".
bool saysWhatFailed(const std::string& line, bool fromErrors) {
    if (line == "Failed" || line == "Succeeded" || contains(line, "Engine \"pkcs11\" set")) {
        return false;
    }
    if (fromErrors) {
        return true;
    }
    std::string lower = line;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return contains(lower, "fail") || contains(lower, "error");
}

} // namespace

Problem problemIn(std::string_view output) {
    for (const auto& [problem, sign] : signs) {
        if (contains(output, sign)) {
            return problem;
        }
    }
    return Problem::Unknown;
}

bool timestampFailed(std::string_view verification) {
    const Problem problem = problemIn(verification);
    return problem == Problem::TimestampForAnotherFile || problem == Problem::TimestampNotTrusted;
}

bool hasTimestamp(std::string_view verification) {
    return contains(verification, "Timestamp time:");
}

std::string shown(std::string_view errors, std::string_view output, Detail detail) {
    std::vector<std::string> lines;
    for (const auto& [stream, fromErrors] : {std::pair(errors, true), std::pair(output, false)}) {
        for (std::string line : linesOf(withoutPrompts(stream))) {
            if (detail == Detail::Short) {
                std::string reason;
                if (isErrorStackLine(line, reason)) {
                    line = reason;
                } else if (!saysWhatFailed(line, fromErrors)) {
                    continue;
                }
                if (std::find(lines.begin(), lines.end(), line) != lines.end()) {
                    continue;
                }
            }
            lines.push_back(line);
        }
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (detail == Detail::Short && i == shortLines) {
            text += "(" + std::to_string(lines.size() - i) + " more lines)\n";
            break;
        }
        text += lines[i] + "\n";
    }
    return text;
}

} // namespace SigningDiagnosis

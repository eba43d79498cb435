#pragma once

#include <string>
#include <string_view>

// What osslsigncode's output says went wrong, so that a failure names the cause in a
// packager's words before the tool's own lines, and those lines without the noise: the
// pass-phrase prompts OpenSSL prints when no terminal answers them, its error stacks,
// the certificate dumps of a verification.
namespace SigningDiagnosis {

enum class Problem {
    Unknown,
    ModuleNotLoaded,
    NoSuchToken,
    NoSuchKey,
    WrongPassword,
    KeyDoesNotMatchCertificate,
    NotForCodeSigning,
    CertificateExpired,
    CertificateNotYetValid,
    NotSigned,
    TimestampServerFailed,
    NoTimestampReply,
    TimestampForAnotherFile,
    TimestampNotTrusted,
};

// The first problem the output (standard error and standard output together) shows.
Problem problemIn(std::string_view output);

// Whether a verification's output reports a timestamp whose check failed, which
// osslsigncode reports with exit code 0.
bool timestampFailed(std::string_view verification);

// Whether a verification's output shows a timestamp at all.
bool hasTimestamp(std::string_view verification);

// The output as a failure shows it, without the prompts: in full, or only its lines that
// say what failed, at most a screenful.
enum class Detail { Short, Full };
std::string shown(std::string_view errors, std::string_view output, Detail detail);

} // namespace SigningDiagnosis

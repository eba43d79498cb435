#include "ProgramRun.h"

#include <stdexcept>

#include "ErrorHandling.h"

namespace {

std::string withoutTrailingBlanks(const std::string& text) {
    const std::size_t end = text.find_last_not_of(" \t\r\n");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

} // namespace

void ProgramRun::requireSuccess(const tstring& task, Errors errorsPolicy) const {
    if (!stoppedAtTimeLimit && exitCode == 0 &&
        (errorsPolicy == Errors::Allowed || errors.empty())) {
        return;
    }
    std::string printed;
    for (const std::string& stream : {errors, output}) {
        const std::string text = withoutTrailingBlanks(stream);
        if (!text.empty()) {
            printed += (printed.empty() ? "" : "\n") + text;
        }
    }
    tstrings::TextBuilder message;
    message << task << L": " << program;
    if (stoppedAtTimeLimit) {
        message << L" did not end within its time limit and was stopped";
    } else {
        message << L" ended with exit code " << exitCode;
        if (exitCode == 0) {
            message << L", writing on its standard error";
        }
    }
    if (printed.empty()) {
        message << L" and printed nothing";
    } else {
        message << L":\n" << tstrings::fromUtf8(printed);
    }
    throw LxRuntimeError(message, THIS_LOCATION);
}

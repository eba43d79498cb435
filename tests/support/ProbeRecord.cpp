#include "ProbeRecord.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "WinTestSupport.h"

namespace testsupport {

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("not a probe record: " + what);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    fail(std::string("bad escape digit '") + c + "'");
}

std::string unescape(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        if (i + 2 >= text.size()) {
            fail("truncated escape in " + text);
        }
        bytes += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
        i += 2;
    }
    return bytes;
}

// "null", or the bytes between the quotes.
std::optional<std::string> stringValue(const std::string& value) {
    if (value == "null") {
        return std::nullopt;
    }
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
        fail("unquoted string " + value);
    }
    return unescape(value.substr(1, value.size() - 2));
}

// The whole of the value read by the standard conversion, or a failure.
template <typename Number, typename Conversion>
Number numberValue(const std::string& value, Conversion convert) {
    std::size_t used = 0;
    Number number = 0;
    try {
        number = convert(value, &used);
    } catch (const std::logic_error&) {
        fail("not a number: " + value);
    }
    if (used != value.size()) {
        fail("not a number: " + value);
    }
    return number;
}

int intValue(const std::string& value) {
    return numberValue<int>(
        value, [](const std::string& text, std::size_t* used) { return std::stoi(text, used); });
}

unsigned long unsignedValue(const std::string& value) {
    if (!value.empty() && value.front() == '-') {
        fail("not an unsigned number: " + value);
    }
    return numberValue<unsigned long>(
        value, [](const std::string& text, std::size_t* used) { return std::stoul(text, used); });
}

bool loaded(const std::string& value) {
    if (value != "loaded" && value != "not-loaded") {
        fail("module state " + value);
    }
    return value == "loaded";
}

// The index of "name[i]", or nothing for another key.
std::optional<std::size_t> elementIndex(const std::string& key, const std::string& name) {
    if (key.size() < name.size() + 3 || key.compare(0, name.size() + 1, name + "[") != 0 ||
        key.back() != ']') {
        return std::nullopt;
    }
    return static_cast<std::size_t>(
        intValue(key.substr(name.size() + 1, key.size() - name.size() - 2)));
}

template <typename Element>
void setElement(std::optional<std::vector<Element>>& array, std::size_t index, const Element& value,
                const std::string& key) {
    if (!array || array->size() != index) {
        fail("unexpected " + key);
    }
    array->push_back(value);
}

template <typename Element>
void openArray(std::optional<std::vector<Element>>& array, const std::string& value) {
    if (value == "non-null") {
        array.emplace();
    } else if (value != "null") {
        fail("array pointer " + value);
    }
}

// "INDEX:exists" or "INDEX:missing", separated by blanks.
std::vector<ProbeRecord::ArgumentPath> argumentPaths(const std::string& value) {
    std::vector<ProbeRecord::ArgumentPath> paths;
    std::istringstream answers(value);
    for (std::string answer; answers >> answer;) {
        const std::size_t colon = answer.find(':');
        const std::string state = colon == std::string::npos ? "" : answer.substr(colon + 1);
        if (state != "exists" && state != "missing") {
            fail("path answer " + answer);
        }
        paths.push_back({intValue(answer.substr(0, colon)), state == "exists"});
    }
    return paths;
}

} // namespace

ProbeRecord parseProbeRecord(const std::string& text) {
    ProbeRecord record;
    std::istringstream lines(text);
    std::string line;
    bool versioned = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            fail("line without '=': " + line);
        }
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "stovel-probe-record") {
            versioned = value == "1";
        } else if (key == "argc") {
            record.argc = intValue(value);
        } else if (key == "argv") {
            openArray(record.argv, value);
        } else if (const auto i = elementIndex(key, "argv")) {
            if (record.argv && *i == static_cast<std::size_t>(record.argc)) {
                record.argvTerminated = value == "null";
            } else {
                const std::optional<std::string> argument = stringValue(value);
                if (!argument) {
                    fail("null argument " + key);
                }
                setElement(record.argv, *i, *argument, key);
            }
        } else if (key == "argv-paths") {
            record.argvPaths = argumentPaths(value);
        } else if (key == "jargc") {
            record.jargc = intValue(value);
        } else if (key == "jargv") {
            openArray(record.jargv, value);
        } else if (const auto j = elementIndex(key, "jargv")) {
            setElement(record.jargv, *j, stringValue(value), key);
        } else if (key == "appclassc") {
            record.appclassc = intValue(value);
        } else if (key == "appclassv") {
            openArray(record.appclassv, value);
        } else if (const auto k = elementIndex(key, "appclassv")) {
            setElement(record.appclassv, *k, stringValue(value), key);
        } else if (key == "fullversion") {
            record.fullversion = stringValue(value);
        } else if (key == "dotversion") {
            record.dotversion = stringValue(value);
        } else if (key == "pname") {
            record.pname = stringValue(value);
        } else if (key == "lname") {
            record.lname = stringValue(value);
        } else if (key == "javaargs") {
            record.javaargs = intValue(value);
        } else if (key == "cpwildcard") {
            record.cpwildcard = intValue(value);
        } else if (key == "javaw") {
            record.javaw = intValue(value);
        } else if (key == "ergo") {
            record.ergo = intValue(value);
        } else if (key.compare(0, 4, "env:") == 0) {
            const std::optional<std::string> envValue = stringValue(value);
            record.env[tstrings::fromUtf8(unescape(key.substr(4)))] =
                envValue ? std::optional<tstring>(tstrings::fromUtf8(*envValue)) : std::nullopt;
        } else if (key == "jvm.dll") {
            record.jvmLoaded = loaded(value);
        } else if (key == "splashscreen.dll") {
            record.splashscreenLoaded = loaded(value);
        } else if (key == "stdin") {
            record.standardInput = stringValue(value);
        } else if (key == "jvm.dll-load-error") {
            record.jvmLoadError = intValue(value);
        } else if (key == "handle-write-error") {
            record.handleWriteError = intValue(value);
        } else if (key == "spawned-pid") {
            record.spawnedPid = unsignedValue(value);
        } else if (key == "pid") {
            record.pid = unsignedValue(value);
        } else {
            fail("unknown key " + key);
        }
    }
    if (!versioned) {
        fail("no \"stovel-probe-record=1\" line");
    }
    return record;
}

ProbeRecord readProbeRecord(const tstring& path) {
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    if (!file) {
        throw std::runtime_error("no probe record at " + tstrings::toUtf8(path));
    }
    std::ostringstream text;
    text << file.rdbuf();
    return parseProbeRecord(text.str());
}

std::vector<std::string> readProbeEvents(const tstring& path) {
    std::vector<std::string> events;
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        events.push_back(line);
    }
    return events;
}

tstring probeRuntimeDir() {
    return builtFile(L"probe-runtime");
}

tstring probeBinDir() {
    return probeRuntimeDir() + L"\\bin";
}

tstring probeJliPath() {
    return probeBinDir() + L"\\jli.dll";
}

} // namespace testsupport

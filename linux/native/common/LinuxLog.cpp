/*
 * Supplies log records with local time, process and thread ids, and the name of the executable.
 * The name lives in a static buffer that initProcessName fills at most once; records stamped
 * before that carry "Unknown".
 */
#include "Log.h"

#include <sys/time.h>
#include <unistd.h>

#include <ctime>
#include <stdexcept>

#include "FileUtils.h"
#include "SysInfo.h"

namespace {

constexpr std::size_t processNameCapacity = 260;

wchar_t processName[processNameCapacity] = L"Unknown";
bool processNameKnown = false;

} // namespace

namespace logplatform {

void stampRecord(LogRecord& record) {
    timeval now{};
    gettimeofday(&now, nullptr);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    // The C library counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1;
    // microseconds are cut to milliseconds.
    const auto field = [](long value) { return static_cast<std::uint16_t>(value); };
    record.time =
        LogTime{field(local.tm_year + 1900), field(local.tm_mon + 1),  field(local.tm_wday),
                field(local.tm_mday),        field(local.tm_hour),     field(local.tm_min),
                field(local.tm_sec),         field(now.tv_usec / 1000)};
    record.processId = static_cast<std::uint32_t>(getpid());
    record.threadId = static_cast<std::uint32_t>(gettid());
    record.processName = processName;
}

// The executable's file name, or "Unknown" when it cannot be read.
void initProcessName() {
    if (processNameKnown) {
        return;
    }
    // Set before the attempt, so a failed lookup is not repeated.
    processNameKnown = true;
    try {
        const tstring name =
            FileUtils::basename(SysInfo::getExecutablePath()).substr(0, processNameCapacity - 1);
        // copy() writes no terminator; the cut to capacity minus one leaves room for it.
        name.copy(processName, name.size());
        processName[name.size()] = L'\0';
    } catch (const std::runtime_error&) {
        // The name stays "Unknown".
    }
}

} // namespace logplatform

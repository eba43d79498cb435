/*
 * Writes a ".package" file into a temporary app directory, loads it through
 * PackageFile::loadFromAppDir and checks the name that comes back and the trace records left
 * behind. A table of cases covers a missing file and the files that can be read. Content that is
 * no text and a directory in the file's place have tests of their own, which compare the whole
 * error message. In the table's test the file has to be in place and the recording appender
 * installed before the load, because both the name and the traces come from that one call.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ErrorHandling.h"
#include "PackageFile.h"
#include "TestSupport.h"

namespace {

using testsupport::RecordingLogAppender;
using testsupport::ScopedLogAppender;
using testsupport::TempDir;

// The optional keeps a missing file apart from one without bytes. Both give an empty name, but
// only the existing file leaves a "Read" record.
struct PackageCase {
    const char* name;
    std::optional<std::string> bytes; // no ".package" file without
    tstring expectedName;
    std::vector<tstring> expectedTraceEnds; // after the "Read ..." record
};

// GoogleTest finds this through the namespace of the type and shows the case name in its output.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const PackageCase& packageCase, std::ostream* os) {
    *os << packageCase.name;
}

class PackageFileReading : public testing::TestWithParam<PackageCase> {};

TEST_P(PackageFileReading, NameAndTraces) {
    TempDir dir;
    const tstring appDir = dir.makeDir(L"app");
    const tstring path = appDir + L"\\.package";
    if (GetParam().bytes) {
        dir.writeFile(L"app\\.package", *GetParam().bytes);
    }
    RecordingLogAppender log;
    // Declared after the recorder, so it is destroyed first and never refers to a recorder that is
    // gone.
    ScopedLogAppender useLog(log);

    EXPECT_EQ(PackageFile::loadFromAppDir(appDir).getName(), GetParam().expectedName);

    std::vector<tstring> expectedTraces;
    if (GetParam().bytes) {
        expectedTraces.push_back(L"Read \"" + path + L"\" package file");
    }
    expectedTraces.insert(expectedTraces.end(), GetParam().expectedTraceEnds.begin(),
                          GetParam().expectedTraceEnds.end());
    // The lists must match exactly, so an extra record fails the case just as a missing one does.
    EXPECT_EQ(log.messages(LogLevel::Trace), expectedTraces);
}

// A file whose first line is empty still gives the record "Package name is []", while one that
// starts with Ctrl+Z ends before any line and gives none. In the last case \xE9 followed by a line
// end is not valid UTF-8, so the bytes are read in the ANSI code page; the expected text goes
// through the same conversion and therefore holds on systems with different code pages.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackageFileReading,
    testing::Values(
        PackageCase{"NoFile", std::nullopt, L"", {}}, PackageCase{"EmptyFile", "", L"", {}},
        PackageCase{
            "FirstLineOfCrLfFile", "hello\r\nworld\r\n", L"hello", {L"Package name is [hello]"}},
        PackageCase{"LastLineWithoutLf", "hello", L"hello", {L"Package name is [hello]"}},
        PackageCase{"EmptyFirstLine", "\nhello\n", L"", {L"Package name is []"}},
        PackageCase{"SpacesKept", " my app \n", L" my app ", {L"Package name is [ my app ]"}},
        PackageCase{
            "ByteOrderMarkSkipped", "\xEF\xBB\xBFhello\n", L"hello", {L"Package name is [hello]"}},
        PackageCase{"CtrlZEndsInput", "\x1Ahello\n", L"", {}},
        PackageCase{"Utf8Decoded", "caf\xC3\xA9\n", L"caf\u00E9", {L"Package name is [caf\u00E9]"}},
        // Saved in the ANSI code page by an editor of the system.
        PackageCase{"NoUtf8ReadInTheAnsiCodePage",
                    "caf\xE9\n",
                    tstrings::fromAnsiCodePage("caf\xE9"),
                    {L"Package name is [" + tstrings::fromAnsiCodePage("caf\xE9") + L"]"}}),
    [](const testing::TestParamInfo<PackageCase>& info) { return std::string(info.param.name); });

// Only the first line names the package, but the file is refused as a whole when it
// is no text: a NUL byte anywhere, UTF-16 with or without a byte-order mark.
TEST(PackageFileOpening, FileThatIsNoTextIsRefusedNamingTheFile) {
    const struct {
        std::string bytes;
        std::string why;
    } cases[] = {
        {std::string("\xFF\xFEh\0i\0", 6), "it is saved as UTF-16; save it as UTF-8"},
        {std::string("h\0i\0", 4),
         "it looks saved as UTF-16 without a byte-order mark; save it as UTF-8"},
        {std::string("hello\r\nworld\0\r\n", 15),
         "line 2 holds a NUL byte, which no text may hold"},
    };
    TempDir dir;
    const tstring appDir = dir.makeDir(L"app");
    for (const auto& [bytes, why] : cases) {
        const tstring path = dir.writeFile(L"app\\.package", bytes);
        try {
            PackageFile::loadFromAppDir(appDir);
            ADD_FAILURE() << "no error for " << testing::PrintToString(bytes);
        } catch (const LxError<std::runtime_error>& e) {
            // The plain message is what a user reads and is compared in full. The text of what()
            // also carries the name of the throwing function, so that part is only searched for.
            EXPECT_EQ(std::string(e.plainMessage()),
                      "Failed to read \"" + tstrings::toUtf8(path) + "\" file: " + why);
            EXPECT_NE(std::string(e.what()).find("PackageFile::loadFromAppDir(): "),
                      std::string::npos);
        }
    }
}

TEST(PackageFileOpening, DirectoryNamedPackageFails) {
    TempDir dir;
    const tstring appDir = dir.makeDir(L"app");
    // A directory has the name the loader looks for, so something exists at the path but cannot be
    // opened as a file. This must be an error, unlike a missing file, which just gives an empty
    // name.
    const tstring path = dir.makeDir(L"app\\.package");
    try {
        PackageFile::loadFromAppDir(appDir);
        FAIL() << "no error";
    } catch (const LxError<std::runtime_error>& e) {
        // Taken first in the handler, before other calls can replace the last runtime error.
        const std::string runtimeErrorText = lastRuntimeErrorText();
        // With an empty text the comparison below would pass for a message that gives no reason.
        EXPECT_FALSE(runtimeErrorText.empty());
        EXPECT_EQ(std::string(e.plainMessage()),
                  "Error opening \"" + tstrings::toUtf8(path) + "\" file: " + runtimeErrorText);
        EXPECT_NE(std::string(e.what()).find("PackageFile::loadFromAppDir(): "), std::string::npos);
    }
}

} // namespace

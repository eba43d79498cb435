#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "AppImage.h"
#include "Executor.h"
#include "LauncherImage.h"
#include "ProbeRecord.h"
#include "WinTestSupport.h"

// The launcher executable on application images that are broken in one place each:
// it must fail with exit code 1 and say on standard error what is wrong and where,
// on both roads, and leave the image as it was.

using testing::HasSubstr;
using namespace std::string_literals;

namespace {

namespace fs = std::filesystem;

// Every file and directory under a root: relative path to content ("<dir>" for a
// directory).
using Snapshot = std::map<tstring, std::string>;

Snapshot snapshotOf(const tstring& root) {
    Snapshot snapshot;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const tstring relative = fs::relative(entry.path(), root).wstring();
        if (entry.is_directory()) {
            snapshot[relative] = "<dir>";
            continue;
        }
        std::ifstream file(entry.path(), std::ios::binary);
        snapshot[relative] = std::string(std::istreambuf_iterator<char>(file), {});
    }
    return snapshot;
}

// Which way the launcher is started: with "PATH" listing the application directory
// it runs the runtime in its own process, otherwise it restarts itself first.
enum class Road { InProcess, Restart };

std::string roadName(Road road) {
    return road == Road::InProcess ? "in process" : "restart";
}

// An image of the launcher, the probe runtime and a configuration naming a main jar.
class HostileImage : public testing::Test {
protected:
    explicit HostileImage(const tstring& rootName = L"Hostile")
        : image(testsupport::probeImage(L"Hostile")) {
        image.mainJar = L"$APPDIR\\hostile.jar";
        layout = image.layOut(dir / rootName);
    }

    // The image as it was laid out first, for the next case to break.
    void layOutAfresh() {
        fs::remove_all(layout.rootDir);
        layout = image.layOut(layout.rootDir);
    }

    tstring jliDll() const { return layout.runtimeDir + L"\\bin\\jli.dll"; }

    testsupport::ProcessResult launch(Road road,
                                      testsupport::LaunchEnvironment environment = {}) const {
        if (road == Road::InProcess) {
            environment.set(L"PATH", layout.appDir + L";" + environment.get(L"PATH").value_or(L""));
        }
        return testsupport::runProcess(layout.executable, {}, environment.variables());
    }

    // Starts the launcher on both roads; each must fail with every piece of the
    // expected message on standard error and change nothing in the image. The pieces
    // say where and what: the messages' wording is their components' own.
    void expectFailure(const std::vector<tstring>& messagePieces) const {
        for (const Road road : {Road::InProcess, Road::Restart}) {
            SCOPED_TRACE(roadName(road));
            const Snapshot before = snapshotOf(layout.rootDir);
            const testsupport::ProcessResult result = launch(road);
            EXPECT_EQ(result.exitCode, 1u);
            for (const tstring& piece : messagePieces) {
                EXPECT_THAT(result.err, HasSubstr(tstrings::toUtf8(piece)));
            }
            EXPECT_EQ(result.out, "") << "the runtime was called";
            EXPECT_TRUE(snapshotOf(layout.rootDir) == before) << "the image changed";
        }
    }

    testsupport::TempDir dir;
    AppImage image;
    AppImageLayout layout;
};

// The image's directory holds a macro name, so "$APPDIR" never settles.
class ImageInMacroNamedDirectory : public HostileImage {
protected:
    ImageInMacroNamedDirectory() : HostileImage(L"x$APPDIR") {}
};

void replaceWithDirectory(const tstring& path) {
    fs::remove(path);
    fs::create_directories(path);
    fs::create_directories(fs::path(path) / L"inside");
}

void writeBytes(const tstring& path, const std::string& bytes) {
    std::ofstream(fs::path(path), std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace

// One part of the image broken in each case; the error names that part.
TEST_F(HostileImage, ABrokenPartIsNamedInTheError) {
    struct Case {
        const char* what;
        std::function<void()> breakImage;
        std::vector<tstring> pieces;
    };
    const tstring packageFile = layout.appDir + L"\\.package";
    const Case cases[] = {
        {"a configuration file that is a directory",
         [&] { replaceWithDirectory(layout.cfgFile); },
         {L"\"" + layout.cfgFile + L"\""}},
        {"a package file that is a directory",
         [&] { replaceWithDirectory(packageFile); },
         {L"\"" + packageFile + L"\""}},
        // A program's bytes in its place: refused at the first line that holds a NUL
        // byte, before any of its lines could be taken for a setting.
        {"a binary configuration file",
         [&] {
             writeBytes(layout.cfgFile, "\xC3\x28\xA0\xA1\n\x7F"
                                        "ELF\x02\x01\x01\0\0\x90\xFF\n"
                                        "[\x01\x02\0\x03\x04\r\n\xFE\xFF\xFF]\n"s);
         },
         {L"\"" + layout.cfgFile + L"\"", L"line 2 holds a NUL byte"}},
        {"a runtime without its launcher library",
         [&] { fs::remove(jliDll()); },
         {L"\"" + layout.runtimeDir + L"\""}},
        {"a launcher library without JLI_Launch",
         [&] {
             fs::remove(jliDll());
             fs::copy_file(layout.runtimeDir + L"\\bin\\server\\jvm.dll", jliDll());
         },
         {jliDll(), L"JLI_Launch"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        layOutAfresh();
        c.breakImage();
        expectFailure(c.pieces);
    }
}

// A launcher library the system cannot take is named for what it is, whatever code the
// system gives for it (which one depends on the flaw it meets first, and on the
// system), and the system's word stays after ours. The libraries it depends on stay
// beside it, so the file itself is what fails.
TEST_F(HostileImage, ADamagedLauncherLibraryIsNamedAsDamaged) {
    const std::string whole = testsupport::readFile(jliDll());
    const tstring damaged = L"the file is damaged (it is cut short or its headers are broken); "
                            L"reinstalling the application repairs it";
    const tstring noLibrary =
        L"the file is no Windows library; reinstalling the application repairs it";
    const struct {
        const char* what;
        std::string content;
        const tstring& why;
    } cases[] = {
        {"an empty file", "", noLibrary},
        {"an HTML error page in its place",
         "<!DOCTYPE html>\r\n<html><head><title>404 Not Found</title></head>\r\n"
         "<body><h1>Not Found</h1></body></html>\r\n",
         noLibrary},
        {"cut in its MS-DOS header", "MZ but no library\r\n", damaged},
        {"cut in its headers", whole.substr(0, 0x100), damaged},
        {"cut in its sections", whole.substr(0, whole.size() / 2), damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        layOutAfresh();
        writeBytes(jliDll(), c.content);
        expectFailure({L"LoadLibraryW(" + jliDll() + L") failed: " + c.why + L". System error ["});
    }
}

TEST_F(HostileImage, ConfigurationFileHeldOpenWithoutSharing) {
    const OwnedHandle lock(
        CreateFileW(layout.cfgFile.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(lock);
    const OwnedHandle secondOpen(CreateFileW(layout.cfgFile.c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
    if (secondOpen) {
        GTEST_SKIP() << "this system lets a file held without sharing be opened again";
    }
    expectFailure({L"\"" + layout.cfgFile + L"\""});
}

// An empty file is no error of the launcher's: the runtime gets only the launcher's
// own elements and decides. A runtime that fails, as a JVM without a main class
// does, fails the launch.
TEST_F(HostileImage, ConfigurationFileWithNothingToRead) {
    writeBytes(layout.cfgFile, "");
    const Snapshot before = snapshotOf(layout.rootDir);

    const testsupport::ProcessResult result =
        launch(Road::InProcess, testsupport::LaunchEnvironment().set(L"STOVEL_PROBE_RESULT", L"1"));

    EXPECT_EQ(result.exitCode, 1u);
    EXPECT_THAT(result.err, testing::Not(HasSubstr(tstrings::toUtf8(layout.cfgFile))))
        << "the file was refused";
    const testsupport::ProbeRecord record = testsupport::parseProbeRecord(result.out);
    EXPECT_EQ(record.argv, (std::vector<std::string>{tstrings::toUtf8(layout.executable),
                                                     "-Dstovel.app-path=" +
                                                         tstrings::toUtf8(layout.executable)}));
    EXPECT_TRUE(snapshotOf(layout.rootDir) == before) << "the image changed";
}

// Saved as Notepad's "Unicode" (UTF-16 with its byte-order mark, either byte
// order), the file would start the runtime without its settings: it is refused.
TEST_F(HostileImage, Utf16ConfigurationFileIsRefused) {
    const std::u16string text = u"\uFEFF[Application]\r\napp.mainjar=hostile.jar\r\n";
    std::string littleEndian(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    std::string bigEndian = littleEndian;
    for (std::size_t i = 0; i + 1 < bigEndian.size(); i += 2) {
        std::swap(bigEndian[i], bigEndian[i + 1]);
    }
    for (const std::string& content : {littleEndian, bigEndian}) {
        writeBytes(layout.cfgFile, content);
        expectFailure({L"\"" + layout.cfgFile + L"\"", L"UTF-16"});
    }
}

TEST_F(ImageInMacroNamedDirectory, MacroThatNeverSettles) {
    expectFailure({L"\"app.mainjar\"", L"\"$APPDIR\\hostile.jar\""});
}

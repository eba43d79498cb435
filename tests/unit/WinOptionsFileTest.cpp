// The Windows image tool takes "@FILE" on its own command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "WinTestSupport.h"

using ::testing::HasSubstr;

namespace {

TEST(OptionsFileExpand, TheImageToolTakesItsOptionsFromAFile) {
    const testsupport::TempDir dir;
    const tstring options = dir.writeFile(
        L"hello.options", "# Hello's image\n"
                          "--launcher '" +
                              tstrings::toUtf8(testsupport::builtFile(L"stovel-launcher.exe")) +
                              "'\n"
                              "--name Hello --runtime-dir-value runtime\n"
                              "--main-class org.example.Hello --main-class-elsewhere\n"
                              "--java-option \"-Dgreeting=hello world\"\n");
    const testsupport::ProcessResult run = testsupport::runProcess(
        testsupport::builtFile(L"stovel-image.exe"), {L"@" + options, L"--dest", dir / L"image"});
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_THAT(testsupport::readFile(dir / L"image\\app\\Hello.cfg"),
                HasSubstr("java-options=-Dgreeting=hello world\r\n"));

    const testsupport::ProcessResult missing = testsupport::runProcess(
        testsupport::builtFile(L"stovel-image.exe"), {L"@" + (dir / L"missing.options")});
    EXPECT_EQ(missing.exitCode, 1u);
    EXPECT_THAT(missing.err, HasSubstr("missing.options"));
}

} // namespace

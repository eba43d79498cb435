#include <gtest/gtest.h>

#include <string>

#include "CfgFile.h"
#include "TestSupport.h"
#include "tstrings.h"

namespace {

using testsupport::TempDir;

// A line saved in the ANSI code page ("java-options=-Dcity=München" from Notepad before
// 2019) reads as the user meant it, each line on its own; lines in UTF-8 stay as they
// are.
TEST(CfgFileAnsiCodePage, LinesThatAreNoUtf8ReadInTheAnsiCodePage) {
    ASSERT_EQ(tstrings::activeAnsiCodePage(), 1252u)
        << "the ANSI cases are written for code page 1252";
    TempDir dir;
    const tstring path = dir.writeFile(L"Demo.cfg", "[Application]\r\n"
                                                    "app.mainjar=M\xC3\xBCnchen.jar\r\n"
                                                    "[JavaOptions]\r\n"
                                                    "java-options=-Dcity=M\xFCnchen\r\n"
                                                    "java-options=-Dprice=\x80 5\r\n"
                                                    "java-options=-Dcity=J\xC3\xB6rg\r\n");
    const CfgFile cfgFile = CfgFile::load(path);
    EXPECT_EQ(cfgFile.sectionValues(CfgSection::Application).at(CfgKey::mainJar),
              tstring_list{L"M\u00FCnchen.jar"});
    EXPECT_EQ(cfgFile.sectionValues(CfgSection::JavaOptions).at(CfgKey::javaOptions),
              (tstring_list{L"-Dcity=M\u00FCnchen", L"-Dprice=\u20AC 5", L"-Dcity=J\u00F6rg"}));
}

} // namespace

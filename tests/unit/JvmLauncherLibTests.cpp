#include <cstdlib>
#include <cstring>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "JvmLauncherLib.h"
#include "SysInfo.h"
#include "UniqueResource.h"
#include "TestSupport.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// A table over one fake prepared launch, which logs every call made to it.
struct FakeLaunchData {
    std::int32_t size = 0;
    bool initFails = false;
    std::vector<std::string> calls;
};

FakeLaunchData fake;

void fakeCloseHandle(LaunchDataHandle handle) {
    fake.calls.push_back(handle == &fake ? "close" : "close of another handle");
}

std::int32_t fakeGetSize(LaunchDataHandle) {
    fake.calls.push_back("size");
    return fake.size;
}

JvmlLauncherData* fakeInit(LaunchDataHandle, void* buffer, std::int32_t bufferSize) {
    fake.calls.push_back("init " + std::to_string(bufferSize));
    if (fake.initFails) {
        return nullptr;
    }
    std::memset(buffer, 0x5A, bufferSize);
    return static_cast<JvmlLauncherData*>(buffer);
}

const JvmlLauncherFunctions fakeTable{fakeCloseHandle, fakeGetSize, fakeInit};

class MakeJvmlLauncherData : public testing::Test {
protected:
    void SetUp() override { fake = FakeLaunchData(); }
};

} // namespace

TEST_F(MakeJvmlLauncherData, NullHandleCallsNothing) {
    std::int32_t size = -7;
    EXPECT_EQ(makeJvmlLauncherData(&fakeTable, nullptr, &size), nullptr);
    EXPECT_THAT(fake.calls, IsEmpty());
    EXPECT_EQ(size, -7);
}

// What the table reports and does, and what the function makes of it: the handle is
// closed every time; only a filled block is a result, and only then is its size stored.
TEST_F(MakeJvmlLauncherData, ClosesTheHandleAndGivesOnlyAFilledBlock) {
    struct Case {
        const char* what;
        std::int32_t reportedSize;
        bool initFails;
        bool sizeWanted;
        std::vector<std::string> calls;
        bool filled;
    };
    const Case cases[] = {
        {"size 0", 0, false, true, {"size", "close"}, false},
        {"size -1", -1, false, true, {"size", "close"}, false},
        {"a filled block", 71, false, true, {"size", "init 71", "close"}, true},
        {"a filled block, size not wanted", 40, false, false, {"size", "init 40", "close"}, true},
        {"a failed fill", 71, true, true, {"size", "init 71", "close"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake = FakeLaunchData();
        fake.size = c.reportedSize;
        fake.initFails = c.initFails;
        std::int32_t size = -7;
        const UniqueMallocMemory<JvmlLauncherData> block(
            makeJvmlLauncherData(&fakeTable, &fake, c.sizeWanted ? &size : nullptr));
        EXPECT_EQ(fake.calls, c.calls);
        EXPECT_EQ(static_cast<bool>(block), c.filled);
        EXPECT_EQ(size, c.filled && c.sizeWanted ? c.reportedSize : -7);
        if (block) {
            // The block the fake filled, all of it.
            EXPECT_EQ(reinterpret_cast<unsigned char*>(block.get())[c.reportedSize - 1], 0x5A);
        }
    }
}

namespace {

// What the fake JLI_Launch received, and the environment it saw.
struct JliCall {
    int argc = -1;
    char** argv = nullptr;
    int jargc = -1;
    const char** jargv = nullptr;
    int appclassc = -1;
    const char** appclassv = nullptr;
    std::string fullversion, dotversion, pname, lname;
    int javaargs = -1, cpwildcard = -1, javaw = -1, ergo = -1;
    std::optional<tstring> first, second;
};

JliCall call;
int jliResult = 0;

int fakeJliLaunch(int argc, char** argv, int jargc, const char** jargv, int appclassc,
                  const char** appclassv, const char* fullversion, const char* dotversion,
                  const char* pname, const char* lname, char javaargs, char cpwildcard, char javaw,
                  int ergo) {
    call = JliCall{argc,
                   argv,
                   jargc,
                   jargv,
                   appclassc,
                   appclassv,
                   fullversion,
                   dotversion,
                   pname,
                   lname,
                   javaargs,
                   cpwildcard,
                   javaw,
                   ergo,
                   testsupport::readEnvVariable(L"STOVEL_TEST_FIRST"),
                   testsupport::readEnvVariable(L"STOVEL_TEST_SECOND")};
    return jliResult;
}

// A launch data block laid out by hand; its pieces live in the vectors.
class HandMadeBlock {
public:
    HandMadeBlock(std::vector<std::string> arguments, std::vector<std::wstring> names,
                  std::vector<std::wstring> values)
        : arguments(std::move(arguments)), names(std::move(names)), values(std::move(values)) {
        for (std::string& argument : this->arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        for (std::wstring& name : this->names) {
            namePointers.push_back(name.data());
        }
        for (std::wstring& value : this->values) {
            valuePointers.push_back(value.data());
        }
        header = JvmlLauncherData{"Z:\\img\\runtime\\bin\\jli.dll",
                                  static_cast<std::int32_t>(this->arguments.size()),
                                  static_cast<std::int32_t>(this->names.size()),
                                  argv.data(),
                                  namePointers.data(),
                                  valuePointers.data()};
    }

    const JvmlLauncherData* get() const { return &header; }

private:
    std::vector<std::string> arguments;
    std::vector<std::wstring> names;
    std::vector<std::wstring> values;
    std::vector<char*> argv;
    std::vector<wchar_t*> namePointers;
    std::vector<wchar_t*> valuePointers;
    JvmlLauncherData header{};
};

class StartJvmWithLaunchData : public testing::Test {
protected:
    testsupport::ScopedEnvVariable first{L"STOVEL_TEST_FIRST", std::nullopt};
    testsupport::ScopedEnvVariable second{L"STOVEL_TEST_SECOND", std::nullopt};
    void SetUp() override {
        call = JliCall();
        jliResult = 0;
    }
};

} // namespace

TEST_F(StartJvmWithLaunchData, PassesTheArgumentsAndTheFixedValues) {
    const HandMadeBlock block({"Z:\\img\\Demo.exe", "-Dx=a b", ""}, {}, {});
    jliResult = 42;
    EXPECT_EQ(startJvmWithLaunchData(block.get(), fakeJliLaunch), 42);

    EXPECT_EQ(call.argc, 3);
    EXPECT_EQ(call.argv, block.get()->argv);
    EXPECT_EQ(call.jargc, 0);
    EXPECT_EQ(call.jargv, nullptr);
    EXPECT_EQ(call.appclassc, 0);
    EXPECT_EQ(call.appclassv, nullptr);
    EXPECT_EQ(call.fullversion, "");
    EXPECT_EQ(call.dotversion, "");
    EXPECT_EQ(call.pname, "java");
    EXPECT_EQ(call.lname, "java");
    EXPECT_EQ(call.javaargs, 0);
    EXPECT_EQ(call.cpwildcard, 0);
    EXPECT_EQ(call.javaw, 0);
    EXPECT_EQ(call.ergo, 0);
}

TEST_F(StartJvmWithLaunchData, SetsTheVariablesBeforeTheCall) {
    const HandMadeBlock block({"Demo.exe"}, {L"STOVEL_TEST_FIRST", L"STOVEL_TEST_SECOND"},
                              {L"C:\\a;C:\\\u00e9", L""});
    EXPECT_EQ(startJvmWithLaunchData(block.get(), fakeJliLaunch), 0);
    EXPECT_EQ(call.first, tstring(L"C:\\a;C:\\\u00e9"));
    EXPECT_EQ(call.second, tstring());
}

TEST_F(StartJvmWithLaunchData, VariableThatCannotBeSetDoesNotStopTheLaunch) {
    const HandMadeBlock block({"Demo.exe"}, {L"STOVEL=BAD", L"STOVEL_TEST_SECOND"}, {L"1", L"2"});
    ASSERT_FALSE(SysInfo::setEnvVariable(std::nothrow, L"STOVEL=BAD", L"1"));
    EXPECT_EQ(startJvmWithLaunchData(block.get(), fakeJliLaunch), 0);
    EXPECT_EQ(call.argc, 1);
    EXPECT_EQ(call.second, tstring(L"2"));
}

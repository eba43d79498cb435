// The message box of a failed launch, seen from outside as a user sees it: these
// tests need a display (the test runner gives them one).
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "DialogBoxes.h"
#include "LauncherImage.h"
#include "ProgramStart.h"
#include "Executor.h"
#include "WinTestSupport.h"
#include "UniqueHandle.h"

using testing::HasSubstr;
using testsupport::Road;

namespace {

using testsupport::createProcess;
using testsupport::LaunchEnvironment;
using testsupport::messageBoxText;
using testsupport::windowClass;
using testsupport::windowText;

constexpr DWORD pollIntervalMs = 50;
constexpr DWORD boxTimeoutMs = 20000;
constexpr DWORD exitTimeoutMs = 20000;
constexpr DWORD paintTimeoutMs = 20000;

// The static control of the icon type in a message box.
HWND messageBoxIconControl(HWND box) {
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (CompareStringOrdinal(windowClass(child).c_str(), -1, L"Static", -1, TRUE) ==
                CSTR_EQUAL &&
            (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
            return child;
        }
    }
    return nullptr;
}

// A bitmap in the screen's format to draw on, and its pixels read back, 32 bits each.
class Canvas {
public:
    Canvas(int width, int height)
        : width(width), height(height), screen(GetDC(nullptr)),
          memory(CreateCompatibleDC(screen.get())),
          bitmap(CreateCompatibleBitmap(screen.get(), width, height)),
          previous(SelectObject(memory.get(), bitmap.get())) {}
    // The bitmap leaves the device context before its owner deletes it.
    ~Canvas() { SelectObject(memory.get(), previous); }

    HDC dc() const { return memory.get(); }

    std::vector<std::uint32_t> pixels() const {
        BITMAPINFO format{};
        format.bmiHeader.biSize = sizeof format.bmiHeader;
        format.bmiHeader.biWidth = width;
        format.bmiHeader.biHeight = -height;
        format.bmiHeader.biPlanes = 1;
        format.bmiHeader.biBitCount = 32;
        format.bmiHeader.biCompression = BI_RGB;
        std::vector<std::uint32_t> result(static_cast<std::size_t>(width) *
                                          static_cast<std::size_t>(height));
        // The bitmap is read while it is selected into no device context.
        SelectObject(memory.get(), previous);
        GetDIBits(screen.get(), bitmap.get(), 0, static_cast<UINT>(height), result.data(), &format,
                  DIB_RGB_COLORS);
        SelectObject(memory.get(), bitmap.get());
        return result;
    }

private:
    const int width;
    const int height;
    const UniqueScreenDc screen;
    const UniqueDc memory;
    const UniqueGdiObject<HBITMAP> bitmap;
    const HGDIOBJ previous;
};

// What the control shows on the screen, from its top left corner.
std::vector<std::uint32_t> shownPixels(HWND control, int width, int height) {
    RECT rect{};
    GetWindowRect(control, &rect);
    const Canvas canvas(width, height);
    const UniqueScreenDc screen(GetDC(nullptr));
    BitBlt(canvas.dc(), 0, 0, width, height, screen.get(), rect.left, rect.top, SRCCOPY);
    return canvas.pixels();
}

// A system icon drawn on the dialog's background colour, the way the box draws it.
std::vector<std::uint32_t> drawnIcon(LPCWSTR name, int width, int height) {
    const Canvas canvas(width, height);
    RECT all{0, 0, width, height};
    FillRect(canvas.dc(), &all, GetSysColorBrush(COLOR_3DFACE));
    DrawIconEx(canvas.dc(), 0, 0, LoadIconW(nullptr, name), 0, 0, 0, nullptr, DI_NORMAL);
    return canvas.pixels();
}

// Polls until the window is gone or hidden.
bool waitUntilClosed(HWND window) {
    for (DWORD waited = 0; waited < boxTimeoutMs; waited += pollIntervalMs) {
        if (!IsWindow(window) || !IsWindowVisible(window)) {
            return true;
        }
        Sleep(pollIntervalMs);
    }
    return false;
}

// Closes a message box the way its OK button does.
void pressOk(HWND box) {
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(waitUntilClosed(box));
}

// A started launcher; ended when the test leaves it running.
class LauncherProcess {
public:
    // With a standard error handle, the launcher writes its standard error there (a null
    // one gives it none, as a start from the desktop does); without, it gets this
    // process's. With a command line, that is the launcher's (argument 0 included),
    // not its quoted path.
    LauncherProcess(const tstring& program, const LaunchEnvironment& environment,
                    std::optional<HANDLE> standardError = std::nullopt,
                    const std::optional<tstring>& givenCommandLine = std::nullopt) {
        tstring commandLine = givenCommandLine.value_or(Executor::quoteArgument(program));
        std::vector<wchar_t> block = testsupport::environmentBlock(environment.variables());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (standardError) {
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
            startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
            startup.hStdError = *standardError;
        }
        PROCESS_INFORMATION started{};
        if (!createProcess(program.c_str(), commandLine.data(), standardError ? TRUE : FALSE,
                           CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, startup, started)) {
            throw std::runtime_error("cannot start the launcher");
        }
        const OwnedHandle thread(started.hThread);
        process.reset(started.hProcess);
        id = started.dwProcessId;
    }

    ~LauncherProcess() {
        if (running()) {
            TerminateProcess(process.get(), 0xDEAD);
            WaitForSingleObject(process.get(), INFINITE);
        }
    }

    LauncherProcess(const LauncherProcess&) = delete;
    LauncherProcess& operator=(const LauncherProcess&) = delete;

    bool running() const { return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT; }

    // The visible dialog boxes of this process and of its children (the launcher
    // restarted in a job).
    std::vector<HWND> dialogBoxes() const { return testsupport::dialogBoxesOf(id); }

    // Polls until a dialog box shows or the process ends; the boxes found, if any.
    std::vector<HWND> waitForDialogBoxes() const {
        for (DWORD waited = 0; waited < boxTimeoutMs; waited += pollIntervalMs) {
            const std::vector<HWND> boxes = dialogBoxes();
            if (!boxes.empty() || !running()) {
                return boxes;
            }
            Sleep(pollIntervalMs);
        }
        return {};
    }

    // Polls until the process ends; fails when a dialog box shows meanwhile.
    std::optional<DWORD> waitForExitWithoutDialogBoxes() const {
        for (DWORD waited = 0; waited < exitTimeoutMs; waited += pollIntervalMs) {
            if (!dialogBoxes().empty()) {
                ADD_FAILURE() << "a dialog box showed";
                return std::nullopt;
            }
            if (WaitForSingleObject(process.get(), pollIntervalMs) == WAIT_OBJECT_0) {
                DWORD exitCode = 0;
                GetExitCodeProcess(process.get(), &exitCode);
                return exitCode;
            }
        }
        ADD_FAILURE() << "the launcher did not end";
        return std::nullopt;
    }

private:
    OwnedHandle process;
    DWORD id = 0;
};

class LauncherMessageBox : public testing::Test {
protected:
    LauncherMessageBox() { environment.set(L"STOVEL_PROBE_RECORD", dir / L"record.txt"); }

    AppImageLayout layOut(const AppImage& image) { return image.layOut(dir / L"image"); }

    // "PATH" that lists the application directory: the launcher runs in process.
    void runInProcess(const AppImageLayout& layout) {
        environment.set(L"PATH", environment.get(L"PATH").value_or(L"") + L";" + layout.appDir);
    }

    const testsupport::TempDir dir;
    LaunchEnvironment environment;
};

TEST_F(LauncherMessageBox, AFailedLaunchShowsOneErrorBoxNamedAfterTheExecutable) {
    const AppImageLayout layout = layOut(testsupport::probeImage(L"Demo"));
    std::filesystem::remove(layout.cfgFile);
    const LauncherProcess launcher(layout.executable, environment);

    const std::vector<HWND> boxes = launcher.waitForDialogBoxes();

    ASSERT_EQ(boxes.size(), 1u);
    const HWND box = boxes.front();
    EXPECT_EQ(windowText(box), L"Demo.exe");
    EXPECT_THAT(tstrings::toUtf8(messageBoxText(box)),
                HasSubstr(tstrings::toUtf8(L"\"" + layout.cfgFile + L"\"")));
    const HWND icon = messageBoxIconControl(box);
    ASSERT_NE(icon, nullptr);
    const int width = GetSystemMetrics(SM_CXICON);
    const int height = GetSystemMetrics(SM_CYICON);
    const std::vector<std::uint32_t> errorIcon = drawnIcon(IDI_ERROR, width, height);
    // The box may not have painted itself yet.
    std::vector<std::uint32_t> shown = shownPixels(icon, width, height);
    for (DWORD waited = 0; shown != errorIcon && waited < paintTimeoutMs;
         waited += pollIntervalMs) {
        Sleep(pollIntervalMs);
        shown = shownPixels(icon, width, height);
    }
    EXPECT_EQ(shown, errorIcon);
    EXPECT_NE(shown, drawnIcon(IDI_WARNING, width, height));

    pressOk(box);
    EXPECT_EQ(launcher.waitForExitWithoutDialogBoxes(), 1u);
}

TEST_F(LauncherMessageBox, AFailedRuntimeCallShowsItsMessage) {
    const AppImageLayout layout = layOut(testsupport::probeImage(L"Failing App"));
    runInProcess(layout);
    environment.set(L"STOVEL_PROBE_RESULT", L"1");
    const LauncherProcess launcher(layout.executable, environment);

    const std::vector<HWND> boxes = launcher.waitForDialogBoxes();

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(windowText(boxes.front()), L"Failing App.exe");
    // The runtime call's own text, without the place it was raised at.
    const tstring text = messageBoxText(boxes.front());
    EXPECT_FALSE(text.empty());
    EXPECT_THAT(text, testing::Not(HasSubstr(L".cpp(")));
    pressOk(boxes.front());
    EXPECT_EQ(launcher.waitForExitWithoutDialogBoxes(), 1u);
}

// On the restart road the child is started by a worker thread; a failure there must
// reach the user like any other: here the child's command line would pass the
// system's limit (argument 0 becomes the full path), so the child is never started.
TEST_F(LauncherMessageBox, ARestartThatCannotStartTheChildShowsWhyAndSaysItOnStandardError) {
    const AppImageLayout layout = layOut(testsupport::probeImage(L"Demo"));
    const tstring errFile = dir / L"stderr.txt";
    OwnedHandle standardError = testsupport::inheritableFile(errFile, GENERIC_WRITE);
    ASSERT_NE(standardError.get(), INVALID_HANDLE_VALUE);
    const tstring commandLine = L"Demo.exe " + tstring(32767 - 10 - 20, L'x');
    const LauncherProcess launcher(layout.executable, environment, standardError.get(),
                                   commandLine);

    const std::vector<HWND> boxes = launcher.waitForDialogBoxes();

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(windowText(boxes.front()), L"Demo.exe");
    const tstring text = messageBoxText(boxes.front());
    EXPECT_THAT(text, HasSubstr(layout.executable));
    pressOk(boxes.front());
    EXPECT_EQ(launcher.waitForExitWithoutDialogBoxes(), 1u);
    standardError.reset();
    EXPECT_EQ(testsupport::withoutCarriageReturns(testsupport::readFile(errFile)),
              tstrings::toUtf8(text) + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / L"record.txt"));
}

// With a restart, so that neither of the two processes shows one.
TEST_F(LauncherMessageBox, ASuccessfulLaunchShowsNone) {
    const AppImageLayout layout = layOut(testsupport::probeImage(L"Demo"));
    const LauncherProcess launcher(layout.executable, environment);

    EXPECT_EQ(launcher.waitForExitWithoutDialogBoxes(), 0u);
    EXPECT_TRUE(std::filesystem::exists(dir / L"record.txt"));
}

// The console launcher reports on standard error only, whichever process fails.
TEST_F(LauncherMessageBox, TheConsoleLauncherShowsNoneAndReportsOnStandardError) {
    const AppImageLayout layout =
        layOut(testsupport::probeImage(L"Demo", testsupport::consoleLauncher));
    environment.set(L"STOVEL_PROBE_RESULT", L"1");
    const tstring errFile = dir / L"err.txt";
    for (const Road road : {Road::InProcess, Road::Restart}) {
        SCOPED_TRACE(testsupport::roadName(road));
        {
            const OwnedHandle err = testsupport::inheritableFile(errFile, GENERIC_WRITE);
            ASSERT_NE(err.get(), INVALID_HANDLE_VALUE);
            const LauncherProcess launcher(layout.executable,
                                           LaunchEnvironment(environment).takeRoad(road, layout),
                                           err.get());
            EXPECT_EQ(launcher.waitForExitWithoutDialogBoxes(), 1u);
        }
        const std::string err = testsupport::withoutCarriageReturns(testsupport::readFile(errFile));
        EXPECT_GT(err.size(), 1u);
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line expected: " << err;
    }
}

// A GUI launcher started from the desktop has no standard error: what the runtime
// writes there, its only explanation of a failure, comes after the first line of the
// box.
class RuntimeErrorOutputInTheBox : public LauncherMessageBox {
protected:
    RuntimeErrorOutputInTheBox() {
        environment.set(L"STOVEL_PROBE_RESULT", L"1");
        environment.set(L"STOVEL_PROBE_STDERR", L"Error: through the handle, caf\u00e9");
        environment.set(L"STOVEL_PROBE_STDERR_STREAM", L"Error: through its C runtime's stream");
        environment.set(L"STOVEL_PROBE_STDERR_FD", L"Error: through its C runtime's descriptor 2");
        environment.set(L"STOVEL_PROBE_STDERR_UCRT", L"Error: through ucrtbase's descriptor 2");
    }

    // The text of the one box the launcher started without standard error shows, after
    // which it exits with 1.
    tstring boxOfLaunchWithoutStandardError(const AppImageLayout& layout, Road road) {
        const LauncherProcess launcher(
            layout.executable, LaunchEnvironment(environment).takeRoad(road, layout), nullptr);
        const std::vector<HWND> boxes = launcher.waitForDialogBoxes();
        if (boxes.size() != 1) {
            ADD_FAILURE() << boxes.size() << " boxes";
            return {};
        }
        const tstring text = messageBoxText(boxes.front());
        pressOk(boxes.front());
        EXPECT_EQ(launcher.waitForExitWithoutDialogBoxes(), 1u);
        return text;
    }

    static constexpr const wchar_t* probeLines = L"Error: through the handle, caf\u00e9\n"
                                                 L"Error: through its C runtime's stream\n"
                                                 L"Error: through its C runtime's descriptor 2\n"
                                                 L"Error: through ucrtbase's descriptor 2";
};

TEST_F(RuntimeErrorOutputInTheBox, FollowsTheFirstLineOnBothRoads) {
    const AppImageLayout layout = layOut(testsupport::probeImage(L"Demo"));
    for (const Road road : {Road::InProcess, Road::Restart}) {
        SCOPED_TRACE(testsupport::roadName(road));
        EXPECT_EQ(boxOfLaunchWithoutStandardError(layout, road),
                  tstring(L"Failed to launch JVM\n") + probeLines);
    }
}

// The launcher's trace and the debug lines of its runtime call are written while the
// runtime's output is kept; none of them may reach the box.
TEST_F(RuntimeErrorOutputInTheBox, HoldsNoneOfTheLaunchersOwnTrace) {
    const AppImageLayout layout = layOut(testsupport::probeImage(L"Demo"));
    environment.set(L"STOVEL_DEBUG", L"true");
    EXPECT_EQ(boxOfLaunchWithoutStandardError(layout, Road::InProcess),
              tstring(L"Failed to launch JVM\n") + probeLines);
}

// The writer is never held up for long: tens of megabytes go through, and the box
// shows their end.
TEST_F(RuntimeErrorOutputInTheBox, ShowsTheEndOfAFlood) {
    const AppImageLayout layout = layOut(testsupport::probeImage(L"Demo"));
    environment.set(L"STOVEL_PROBE_STDERR_MB", L"40");
    for (const Road road : {Road::InProcess, Road::Restart}) {
        SCOPED_TRACE(testsupport::roadName(road));
        const tstring_list lines =
            tstrings::split(boxOfLaunchWithoutStandardError(layout, road), L"\n");
        // 40 MB of 64-byte lines: 655 360 of them, and the line that says so.
        ASSERT_EQ(lines.size(), 26u);
        EXPECT_EQ(lines.front(), L"Failed to launch JVM");
        EXPECT_EQ(lines[1], L"probe runtime output line 00655337, filling standard error.....");
        EXPECT_EQ(lines[24], L"probe runtime output line 00655360, filling standard error.....");
        EXPECT_EQ(lines.back(), L"probe runtime wrote 655360 lines, 40 MB");
    }
}

// Where the caller gave the launcher a standard error, the runtime's output goes there,
// in order, and the box holds the launcher's own message only.
TEST_F(RuntimeErrorOutputInTheBox, StaysInARedirectedStandardError) {
    const AppImageLayout layout = layOut(testsupport::probeImage(L"Demo"));
    const tstring errFile = dir / L"err.txt";
    for (const Road road : {Road::InProcess, Road::Restart}) {
        SCOPED_TRACE(testsupport::roadName(road));
        {
            const OwnedHandle err = testsupport::inheritableFile(errFile, GENERIC_WRITE);
            ASSERT_NE(err.get(), INVALID_HANDLE_VALUE);
            const LauncherProcess launcher(layout.executable,
                                           LaunchEnvironment(environment).takeRoad(road, layout),
                                           err.get());
            const std::vector<HWND> boxes = launcher.waitForDialogBoxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(messageBoxText(boxes.front()), L"Failed to launch JVM");
            pressOk(boxes.front());
            EXPECT_EQ(launcher.waitForExitWithoutDialogBoxes(), 1u);
        }
        EXPECT_EQ(testsupport::withoutCarriageReturns(testsupport::readFile(errFile)),
                  tstrings::toUtf8(probeLines) + "\nFailed to launch JVM\n");
    }
}

TEST_F(RuntimeErrorOutputInTheBox, StaysOutOfSightWhenTheLaunchSucceeds) {
    const AppImageLayout layout = layOut(testsupport::probeImage(L"Demo"));
    environment.set(L"STOVEL_PROBE_RESULT", L"0");
    for (const Road road : {Road::InProcess, Road::Restart}) {
        SCOPED_TRACE(testsupport::roadName(road));
        const LauncherProcess launcher(
            layout.executable, LaunchEnvironment(environment).takeRoad(road, layout), nullptr);
        EXPECT_EQ(launcher.waitForExitWithoutDialogBoxes(), 0u);
    }
}

} // namespace

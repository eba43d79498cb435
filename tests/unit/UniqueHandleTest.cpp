#include "UniqueHandle.h"

#include <windows.h>

#include <utility>

#include <gtest/gtest.h>

namespace {

HANDLE newEvent() {
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

bool isOpen(HANDLE handle) {
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != 0;
}

} // namespace

TEST(OwnedHandle, ClosesWhatItOwnsAndNothingElse) {
    const HANDLE first = newEvent();
    const HANDLE second = newEvent();
    const HANDLE third = newEvent();
    {
        OwnedHandle owner(first);
        owner.reset(second);
        EXPECT_FALSE(isOpen(first));

        OwnedHandle moved(std::move(owner));
        EXPECT_FALSE(owner);
        EXPECT_EQ(moved.get(), second);

        OwnedHandle target(third);
        target = std::move(moved);
        EXPECT_FALSE(isOpen(third));
        EXPECT_EQ(target.get(), second);

        EXPECT_EQ(target.release(), second);
        EXPECT_FALSE(target);
    }
    EXPECT_TRUE(isOpen(second));
    { const OwnedHandle last(second); }
    EXPECT_FALSE(isOpen(second));
}

// CreateThread and its kin fail with null, CreateFileW and its kin with
// INVALID_HANDLE_VALUE, which is also the current process's pseudo-handle: an owner
// of either holds nothing and so never closes it.
TEST(OwnedHandle, NullAndInvalidHandleValueHoldNothing) {
    const HANDLE failedOpen = CreateFileW(L"no-such-dir\\no-such-file", GENERIC_READ, 0, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_EQ(failedOpen, INVALID_HANDLE_VALUE);
    for (const HANDLE nothing : {HANDLE(nullptr), failedOpen}) {
        OwnedHandle owner(nothing);
        EXPECT_FALSE(owner) << nothing;
        owner.reset(nothing);
        EXPECT_FALSE(owner) << nothing;
    }
}

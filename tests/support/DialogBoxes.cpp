#include "DialogBoxes.h"

#include <tlhelp32.h>

#include <algorithm>

#include "UniqueHandle.h"

namespace testsupport {

namespace {

std::vector<DWORD> processAndChildren(DWORD id) {
    std::vector<DWORD> ids{id};
    const OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ParentProcessID == id) {
            ids.push_back(entry.th32ProcessID);
        }
    }
    return ids;
}

struct Search {
    std::vector<DWORD> processIds;
    std::vector<HWND> found;
};

BOOL CALLBACK collectDialogBox(HWND window, LPARAM param) {
    Search& search = *reinterpret_cast<Search*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (std::find(search.processIds.begin(), search.processIds.end(), owner) !=
            search.processIds.end() &&
        IsWindowVisible(window) && windowClass(window) == L"#32770") {
        search.found.push_back(window);
    }
    return TRUE;
}

} // namespace

tstring windowClass(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

tstring windowText(HWND window) {
    tstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

tstring messageBoxText(HWND box) {
    tstring text(8192, L'\0');
    text.resize(GetDlgItemTextW(box, 0xFFFF, text.data(), static_cast<int>(text.size())));
    return text;
}

std::vector<HWND> dialogBoxesOf(DWORD processId) {
    Search search{processAndChildren(processId), {}};
    EnumWindows(collectDialogBox, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

} // namespace testsupport

#include "LauncherImage.h"

#include <windows.h>

#include <algorithm>
#include <iterator>

#include "ProbeRecord.h"

namespace testsupport {

namespace {

bool sameName(const tstring& a, const tstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

} // namespace

AppImage probeImage(const tstring& name, const tstring& launcher) {
    AppImage image;
    image.name = name;
    image.launcherExecutable = ToolPath::given(builtFile(launcher));
    image.runtimeSource = ToolPath::given(probeRuntimeDir());
    image.mainClass = L"org.example.Main";
    return image;
}

const char* roadName(Road road) {
    return road == Road::Restart ? "restart" : "in process";
}

LaunchEnvironment::LaunchEnvironment() : environment(currentEnvironment()) {
    for (auto entry = environment.begin(); entry != environment.end();) {
        const bool launcherSetting = sameName(entry->first.substr(0, 7), L"STOVEL_");
        entry = launcherSetting ? environment.erase(entry) : std::next(entry);
    }
}

Environment::const_iterator LaunchEnvironment::find(const tstring& name) const {
    return std::find_if(environment.begin(), environment.end(),
                        [&name](const auto& entry) { return sameName(entry.first, name); });
}

LaunchEnvironment& LaunchEnvironment::set(const tstring& name, const tstring& value) {
    unset(name);
    environment[name] = value;
    return *this;
}

LaunchEnvironment& LaunchEnvironment::unset(const tstring& name) {
    const auto entry = find(name);
    if (entry != environment.end()) {
        environment.erase(entry);
    }
    return *this;
}

std::optional<tstring> LaunchEnvironment::get(const tstring& name) const {
    const auto entry = find(name);
    if (entry == environment.end()) {
        return std::nullopt;
    }
    return entry->second;
}

LaunchEnvironment& LaunchEnvironment::takeRoad(Road road, const AppImageLayout& layout) {
    if (road == Road::InProcess) {
        // In quotes when it holds a ";", as Windows reads "PATH".
        const tstring& dir = layout.appDir;
        const tstring entry = dir.find(L';') == tstring::npos ? dir : L"\"" + dir + L"\"";
        set(L"PATH", get(L"PATH").value_or(L"") + L";" + entry);
    }
    return *this;
}

} // namespace testsupport

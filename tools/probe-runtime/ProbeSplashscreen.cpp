// splashscreen.dll of the probe runtime depends on jvm.dll, as a real one does: the
// import below makes it load only when jvm.dll is already in the process (jvm.dll lies
// in server\, outside every search path).
extern "C" __declspec(dllimport) const char* probeJvmDependency();

extern "C" __declspec(dllexport) const char* probeSplashscreenDependency() {
    return probeJvmDependency();
}

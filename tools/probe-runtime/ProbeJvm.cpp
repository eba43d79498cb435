// What jvm.dll of the probe runtime exports for splashscreen.dll, which imports it.
// jvm.dll itself imports probejvmsupport.dll from bin\.
extern "C" __declspec(dllimport) const char* probeJvmSupportName();

extern "C" __declspec(dllexport) const char* probeJvmDependency() {
    return probeJvmSupportName();
}

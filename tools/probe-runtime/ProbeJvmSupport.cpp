// probejvmsupport.dll of the probe runtime: a library that only jvm.dll imports and that
// lies only in bin\, beside jli.dll, while jvm.dll lies in bin\server\. jvm.dll is the
// runtime's first library to need it, so jvm.dll loads only where the DLL search
// covers bin\.
extern "C" __declspec(dllexport) const char* probeJvmSupportName() {
    return "probejvmsupport.dll";
}

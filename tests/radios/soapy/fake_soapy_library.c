/* A stand-in for libSoapySDR with the entries discovery calls: it lists no
   module and no device, and counts the calls past the version texts, so a
   test sees whether discovery went on after reading the ABI version. */
#include <stddef.h>

#define FAKE_API __attribute__((visibility("default")))

FAKE_API int fakeSoapyCalls = 0;

FAKE_API const char* SoapySDR_getABIVersion(void) { return FAKE_ABI; }
FAKE_API const char* SoapySDR_getAPIVersion(void) { return "00.05.00"; }
FAKE_API const char* SoapySDR_getRootPath(void) { return "/fake"; }
FAKE_API char** SoapySDR_listModules(size_t* length)
{
    ++fakeSoapyCalls;
    *length = 0;
    return NULL;
}
FAKE_API char* SoapySDR_loadModule(const char* path)
{
    (void)path;
    ++fakeSoapyCalls;
    return NULL;
}
#ifndef FAKE_WITHOUT_ENUMERATE
FAKE_API void* SoapySDRDevice_enumerate(const void* args, size_t* length)
{
    (void)args;
    ++fakeSoapyCalls;
    *length = 0;
    return NULL;
}
#endif
FAKE_API void SoapySDRStrings_clear(char*** elems, size_t length) { (void)elems; (void)length; }
FAKE_API void SoapySDRKwargsList_clear(void* args, size_t length) { (void)args; (void)length; }
FAKE_API void SoapySDRKwargs_clear(void* args) { (void)args; }
FAKE_API int SoapySDRKwargs_set(void* args, const char* key, const char* val)
{
    (void)args; (void)key; (void)val;
    return 0;
}
FAKE_API void SoapySDRArgInfoList_clear(void* info, size_t length) { (void)info; (void)length; }
FAKE_API void SoapySDR_free(void* p) { (void)p; }

FAKE_API int fakeHandlerRegistrations = 0;
FAKE_API int fakeLogLevel = -1;
FAKE_API void SoapySDR_registerLogHandler(void* handler)
{
    (void)handler;
    ++fakeHandlerRegistrations;
}
FAKE_API void SoapySDR_setLogLevel(int level) { fakeLogLevel = level; }

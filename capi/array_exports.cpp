// Sample arrays and raw aligned memory for the front end. What the front end may
// rely on:
// - X_create(n) returns a handle to n uninitialised elements from the sample
//   pool; n = 0 or a negative n (logged) gives an empty array whose data is null
//   and whose size is 0; only a failed allocation of the cell itself gives null.
// - _data, _size and _delete take a handle of any element type; null gives null,
//   0 and nothing. Deleting a handle never frees samples the engine still uses.
// - mem_malloc returns a 32-byte aligned block or null (errno ENOMEM);
//   mem_free(null) does nothing; mem_memcpy copies correctly even when the two
//   areas overlap and does nothing for a null pointer or a count of 0.
// None of these touches a strand; each runs to completion on the caller's thread.
#include "dsp/buffer/array_handle.h"
#include "capi/c_interface.h"
#include "capi/export.h"
#include "frame/runtime/engine_log.h"
#include "platform/memory.h"

#include <cerrno>
#include <cstring>
#include <exception>

namespace {

template <class T>
arrayHandle* createArray(const char* name, std::int32_t n)
{
    if (n < 0) {
        vc::engineLog().error("{} negative size {}", name, n);
        n = 0;
    }
    vc::buff<T> samples;
    try {
        samples = vc::buff<T>(static_cast<std::uint32_t>(n));
    } catch (const std::exception& e) {
        vc::engineLog().error("{} {} {}", name, n, e.what());
    }
    try {
        return vc::makeArrayHandle(samples);
    } catch (const std::exception& e) {
        vc::engineLog().error("{} {}", name, e.what());
        return nullptr;
    }
}

void* arrayData(const arrayHandle* handle) { return handle ? handle->data : nullptr; }
std::uint32_t arraySize(const arrayHandle* handle) { return handle ? handle->size : 0; }

} // namespace

VC_API arrayHandle* complexArray_create(std::int32_t n) { return createArray<vc::complexf>("complexArray_create", n); }
VC_API arrayHandle* floatArray_create(std::int32_t n) { return createArray<float>("floatArray_create", n); }
VC_API arrayHandle* doubleArray_create(std::int32_t n) { return createArray<double>("doubleArray_create", n); }

VC_API void* complexArray_data(arrayHandle* handle) { return arrayData(handle); }
VC_API void* floatArray_data(arrayHandle* handle) { return arrayData(handle); }
VC_API void* doubleArray_data(arrayHandle* handle) { return arrayData(handle); }

VC_API std::uint32_t complexArray_size(arrayHandle* handle) { return arraySize(handle); }
VC_API std::uint32_t floatArray_size(arrayHandle* handle) { return arraySize(handle); }
VC_API std::uint32_t doubleArray_size(arrayHandle* handle) { return arraySize(handle); }

VC_API void complexArray_delete(arrayHandle* handle) { delete handle; }
VC_API void floatArray_delete(arrayHandle* handle) { delete handle; }
VC_API void doubleArray_delete(arrayHandle* handle) { delete handle; }

VC_API void* mem_malloc(std::uint32_t bytes)
{
    void* block = vc::platform::alignedAlloc(32, bytes);
    if (block == nullptr) errno = ENOMEM;
    return block;
}

VC_API void mem_free(void* block) { vc::platform::alignedFree(block); }

VC_API void* mem_memcpy(void* destination, const void* source, std::uint32_t bytes)
{
    if (bytes == 0) return destination;
    if (destination == nullptr || source == nullptr) {
        vc::engineLog().error("mem_memcpy null pointer {}", bytes);
        return destination;
    }
    return std::memmove(destination, source, bytes);
}

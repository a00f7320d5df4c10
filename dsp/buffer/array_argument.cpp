/*
 * Turns a front-end array handle into a float buffer that shares its storage.
 */
#include "dsp/buffer/array_argument.h"

#include "frame/runtime/engine_log.h"

namespace vc {

buff<float> vcFromC(std::type_identity<buff<float>>, arrayHandle* handle, const char* context, bool& ok)
{
    // A null handle is not an error: ok stays untouched and the result is an empty buffer.
    if (handle == nullptr) return {};
    // The handle records only an element size, so 8-byte complex or double elements are refused
    // here.
    if (handle->elementBytes != sizeof(float)) {
        engineLog().error("{} array of {}-byte elements, not float", context, handle->elementBytes);
        ok = false;
        return {};
    }
    return arrayBuff<float>(handle);
}

} // namespace vc

#pragma once
// A float array handle as a method argument: the request keeps a buff sharing
// the handle's storage, so the front end may delete its handle once the call has
// returned. An array of another element type drops the call, logged.
#include "dsp/buffer/array_handle.h"
#include "dsp/buffer/buff.h"

#include <type_traits>

namespace vc {

buff<float> vcFromC(std::type_identity<buff<float>>, arrayHandle* handle, const char* context, bool& ok);

} // namespace vc

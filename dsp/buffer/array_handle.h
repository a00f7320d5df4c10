#pragma once
// The front end and the engine exchange sample blocks through an arrayHandle: a
// heap cell holding one shared reference to a buffer's storage with its element
// address and count. The cell does not depend on the element type, so one data,
// size and delete function serves complex, float and double arrays; the element
// size is kept so the FFT exports can refuse an array of the wrong type.
//
// The storage is shared with every buff made from it: a handle that a notice
// hands out keeps its samples alive until the front end deletes the handle, and
// a block the front end passed in stays valid for the engine after that.
//
// The 32-bit library's handles were 32-bit pointers; on this 64-bit build a
// handle is a 64-bit pointer (the front end treats it as opaque either way).
#include "dsp/buffer/buff.h"

#include <cstdint>

namespace vc {

struct arrayHandle {
    buffStorage storage;
    void* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t elementBytes = 0;
};

// A new cell sharing b's storage (the caller owns the cell until a _delete export).
template <class T>
arrayHandle* makeArrayHandle(const buff<T>& b)
{
    return new arrayHandle{b.storage(), b.data(), b.size(), sizeof(T)};
}

// A buff sharing the handle's storage; empty for a null handle.
template <class T>
buff<T> arrayBuff(const arrayHandle* handle)
{
    if (handle == nullptr) return {};
    return buff<T>(handle->storage, static_cast<T*>(handle->data), handle->size);
}

} // namespace vc

#pragma once
// The sample buffer of the engine: a typed view (element pointer, element count)
// onto reference-counted pooled storage. Copying, assigning and slicing share the
// storage and never copy elements; only copyTo and copy move samples. Moving
// hands the view over and leaves the source empty, so a block that owns its
// buffers can be moved without a moved-from shell still pointing at them. The
// reference count is atomic, the elements are not protected: whoever writes
// samples that another copy reads orders that through the strands.
//
// Element data is not 16-byte aligned (it follows the shared-ownership header in
// the same block), so every vector routine over a buff uses unaligned loads.
#include "dsp/buffer/pooled_allocator.h"

#include <boost/smart_ptr/allocate_shared_array.hpp>
#include <boost/smart_ptr/shared_ptr.hpp>

#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

namespace vc {

// One allocation holding the ownership header followed by the elements: n
// elements of s bytes ask the pool for n*s plus the header. The size classes
// were laid out for a 32-bit build, whose header is 20 bytes (512 complex
// samples = 4116 bytes, class 12); this 64-bit build's header is 32 bytes, so a
// buffer takes the class the 32-bit build gave it except when 2^k + 32 < n*s <=
// 2^k + 44, where it takes the next one.
using buffStorage = boost::shared_ptr<unsigned char[]>;

namespace detail {
// Range errors go to standard output, without a line end and without any other trace.
void reportSliceError(std::uint32_t offset, std::uint32_t count, std::uint32_t size, std::size_t elementSize);
void reportCopyToError();
void reportCopyError(std::uint32_t size, std::uint32_t destinationSize);
} // namespace detail

template <class T>
class buff {
    static_assert(std::is_trivially_copyable_v<T>, "buff elements are copied as bytes");

public:
    using value_type = T;

    // Empty: no storage, null data, size 0.
    buff() noexcept = default;

    // n uninitialised elements in new pooled storage; n = 0 allocates nothing.
    explicit buff(std::uint32_t n) : size_(n)
    {
        if (n == 0) return;
        storage_ = boost::allocate_shared_noinit<unsigned char[]>(pooled_allocator<unsigned char>(),
                                                                  std::size_t{n} * sizeof(T));
        data_ = reinterpret_cast<T*>(storage_.get());
    }

    // n elements, each set to `value`.
    buff(std::uint32_t n, T value) : buff(n) { fill(value); }

    // n complex elements, each set to (re, im).
    template <class U = T, class = std::enable_if_t<std::is_same_v<U, std::complex<float>>>>
    buff(std::uint32_t n, float re, float im) : buff(n, std::complex<float>(re, im))
    {}

    // A view of source[offset ... offset + count - 1] sharing the source's storage.
    // Out of range prints the slice error and yields an empty buffer, so a
    // failed slice can never be written past.
    buff(const buff& source, std::uint32_t offset, std::uint32_t count)
    {
        if (std::uint64_t{offset} + count > source.size_) {
            detail::reportSliceError(offset, count, source.size_, sizeof(T));
            return;
        }
        storage_ = source.storage_;
        data_ = source.data_ ? source.data_ + offset : nullptr;
        size_ = count;
    }

    // Adopts a view that another record kept of this storage (the C interface's
    // array handles keep storage, data and count without the element type).
    buff(buffStorage storage, T* data, std::uint32_t size) noexcept
        : storage_(std::move(storage)), data_(data), size_(size)
    {}

    buff(const buff&) = default;
    buff& operator=(const buff&) = default;
    buff(buff&& source) noexcept
        : storage_(std::move(source.storage_)), data_(std::exchange(source.data_, nullptr)),
          size_(std::exchange(source.size_, 0))
    {}
    buff& operator=(buff&& source) noexcept
    {
        storage_ = std::move(source.storage_);
        data_ = std::exchange(source.data_, nullptr);
        size_ = std::exchange(source.size_, 0);
        return *this;
    }
    ~buff() = default;

    buff slice(std::uint32_t offset, std::uint32_t count) const { return buff(*this, offset, count); }

    void fill(T value) noexcept
    {
        for (std::uint32_t i = 0; i < size_; ++i) data_[i] = value;
    }

    // Copies this[srcOffset ...] to destination[dstOffset ...], count elements.
    // Either range out of bounds prints "buff copyTo error " and copies nothing.
    // The two may be views of one storage; overlapping ranges are moved safely.
    void copyTo(std::uint32_t srcOffset, std::uint32_t count, buff destination, std::uint32_t dstOffset) const
    {
        if (std::uint64_t{dstOffset} + count > destination.size_ || std::uint64_t{srcOffset} + count > size_) {
            detail::reportCopyToError();
            return;
        }
        if (count != 0) std::memmove(destination.data_ + dstOffset, data_ + srcOffset, std::size_t{count} * sizeof(T));
    }

    // Copies all elements to destination[0 ...]; a shorter destination prints the
    // copy error and is left unchanged.
    void copy(buff destination) const
    {
        if (size_ > destination.size_) {
            detail::reportCopyError(size_, destination.size_);
            return;
        }
        if (size_ != 0) std::memmove(destination.data_, data_, std::size_t{size_} * sizeof(T));
    }

    T& operator[](std::uint32_t i) const noexcept { return data_[i]; }
    T* data() const noexcept { return data_; }
    std::uint32_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    T* begin() const noexcept { return data_; }
    T* end() const noexcept { return data_ + size_; }

    const buffStorage& storage() const noexcept { return storage_; }

private:
    buffStorage storage_;
    T* data_ = nullptr;
    std::uint32_t size_ = 0;
};

using complexf = std::complex<float>;

} // namespace vc

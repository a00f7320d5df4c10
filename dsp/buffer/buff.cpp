/*
 * Prints the range errors that the buffer template detects; the functions only report, and the
 * caller then skips the operation.
 */
#include "dsp/buffer/buff.h"

#include <cstdio>

namespace vc::detail {

void reportSliceError(std::uint32_t offset, std::uint32_t count, std::uint32_t size, std::size_t elementSize)
{
    std::printf(" buff slice error %u  %u  %u %zu", offset, count, size, elementSize);
    // The message has no line end, so without the flush it could sit in the stdout buffer.
    std::fflush(stdout);
}

void reportCopyToError()
{
    // Unlike puts, fputs appends no newline.
    std::fputs("buff copyTo error ", stdout);
    std::fflush(stdout);
}

void reportCopyError(std::uint32_t size, std::uint32_t destinationSize)
{
    std::printf(" buff copy error%u > %u", size, destinationSize);
    std::fflush(stdout);
}

} // namespace vc::detail

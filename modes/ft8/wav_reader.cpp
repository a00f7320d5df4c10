/*
 * Reads the header fields in file order, so each readLe leaves the position where the next one
 * needs it. The format and the stated length are checked before sample memory is allocated or
 * samples are written. The caller's capacity and sampleRate change only on success, and the file
 * is closed on every return path by its owner.
 */
#include "modes/ft8/wav_reader.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace vc::ft8 {

namespace {

struct fileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// `bytes` must be at most 4, the size of b; a short read leaves value unchanged.
bool readLe(std::FILE* f, std::uint32_t& value, int bytes)
{
    unsigned char b[4];
    if (std::fread(b, 1, static_cast<std::size_t>(bytes), f) != static_cast<std::size_t>(bytes)) return false;
    value = 0;
    // The lowest byte comes first in the file, so E0 2E 00 00 becomes 0x2EE0 = 12000.
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | b[i];
    return true;
}

} // namespace

int readWavFile(const char* path, float* samples, int& capacity, std::uint32_t& sampleRate)
{
    if (path == nullptr || samples == nullptr || capacity < 0) return wavNotReadable;
    std::unique_ptr<std::FILE, fileCloser> file(std::fopen(path, "rb"));
    if (!file) return wavNotReadable;
    std::FILE* f = file.get();
    // Offset 16 is the fmt chunk's size field, after 12 bytes of RIFF header and the 4-byte chunk
    // id.
    if (std::fseek(f, 16, SEEK_SET) != 0) return wavNotReadable;
    std::uint32_t fmtSize, format, channels, rate, byteRate, blockAlign, bits, dataId, dataSize;
    if (!readLe(f, fmtSize, 4) || fmtSize != 16) return wavNotReadable;
    if (!readLe(f, format, 2) || !readLe(f, channels, 2) || !readLe(f, rate, 4) || !readLe(f, byteRate, 4) ||
        !readLe(f, blockAlign, 2) || !readLe(f, bits, 2))
        return wavNotReadable;
    if (format != 1 || channels != 1 || bits != 16 || blockAlign != 2) return wavNotReadable;
    if (!readLe(f, dataId, 4) || !readLe(f, dataSize, 4)) return wavNotReadable;
    const std::uint32_t count = dataSize / blockAlign;
    // Must come before the allocation and the copy: count is only the header's claim, and a larger
    // one would overrun `samples`.
    if (count > static_cast<std::uint32_t>(capacity)) return wavTooLong;
    std::vector<std::int16_t> raw(count);
    // fread counts whole items, so half a sample at the end of a cut-off file is left out.
    const std::size_t got = std::fread(raw.data(), sizeof(std::int16_t), count, f);
    for (std::size_t i = 0; i < got; ++i) {
        // Built from single bytes, low one first, so the host's byte order does not matter.
        const auto u = static_cast<std::uint16_t>(reinterpret_cast<const unsigned char*>(&raw[i])[0] |
                                                  reinterpret_cast<const unsigned char*>(&raw[i])[1] << 8);
        samples[i] = static_cast<float>(static_cast<std::int16_t>(u));
    }
    capacity = static_cast<int>(got);
    sampleRate = rate;
    return wavReadOk;
}

} // namespace vc::ft8

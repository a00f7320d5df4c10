/*
 * Builds a whole recording in memory, byte by byte in little-endian order, and writes it out in
 * one go. Both formats share that last step, so a failure to open, write or close is logged in one
 * place and returned as false. A failed write leaves the shortened file on disk.
 */
#include "modes/jt/recording_writers.h"

#include "frame/runtime/engine_log.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace vc::jt {

namespace {

struct fileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Puts the low byte first whatever the host's order: 12000 in 4 bytes becomes E0 2E 00 00.
void putLe(std::vector<unsigned char>& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Writes the bytes to a new or truncated file; logs and returns false on any failure.
bool writeWhole(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::unique_ptr<std::FILE, fileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        engineLog().error("recording {} not written: {}", path, std::strerror(errno));
        return false;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        engineLog().error("recording {} cut short: {}", path, std::strerror(errno));
        return false;
    }
    // Closing flushes what is still buffered, so a full disk may show only here; release keeps the
    // deleter from closing a second time.
    if (std::fclose(file.release()) != 0) {
        engineLog().error("recording {} not closed: {}", path, std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace

bool writeWavFile(const std::string& path, const buff<float>& samples, float gain, bool clip)
{
    const std::uint64_t n = samples.size();
    std::vector<unsigned char> out;
    out.reserve(44 + 2 * n);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The size that follows this field: the 44-byte header less its first 8 bytes, plus 2 per
    // sample, so 151200 samples give 302436.
    putLe(out, 2 * n + 36, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putLe(out, 16, 4);
    putLe(out, 1, 2);
    putLe(out, 1, 2);
    putLe(out, 12000, 4);
    putLe(out, 24000, 4);
    putLe(out, 2, 2);
    putLe(out, 16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    putLe(out, 2 * n, 4);
    for (std::uint32_t i = 0; i < samples.size(); ++i) {
        float x = gain * samples[i];
        // A value that is not finite (a silent period's gain of 1 / 0 times its
        // zeros) stores 0; without clip the caller keeps |x| within 16 bits, and
        // whatever is not must not reach the cast.
        if (!std::isfinite(x)) x = 0.0f;
        if (clip) x = std::fmax(-32766.0f, std::fmin(32766.0f, x));
        // The open bounds admit what truncates into range: -32768.5 becomes -32768.
        const auto v = x > -32769.0f && x < 32768.0f ? static_cast<std::int16_t>(x) : std::int16_t{0};
        putLe(out, static_cast<std::uint16_t>(v), 2);
    }
    return writeWhole(path, out);
}

bool writeC2File(const std::string& path, const buff<float>& values, float gain, double frequencyMHz)
{
    // The reserve below counts 14 + 4 + 8 = 26 header bytes. Floating values go in by memcpy,
    // which keeps their bit pattern where a cast would convert them.
    std::vector<unsigned char> out(14, 0);
    out.reserve(26 + 4 * static_cast<std::size_t>(values.size()));
    putLe(out, 2, 4);
    std::uint64_t bits;
    std::memcpy(&bits, &frequencyMHz, sizeof bits);
    putLe(out, bits, 8);
    for (std::uint32_t i = 0; i < values.size(); ++i) {
        const float x = values[i] * gain;
        std::uint32_t word;
        std::memcpy(&word, &x, sizeof word);
        putLe(out, word, 4);
    }
    return writeWhole(path, out);
}

} // namespace vc::jt

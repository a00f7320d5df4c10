/*
 * Carries mono float audio to and from WAV files, runs shell commands and captures what they
 * print, and turns real audio into a complex signal with positive frequencies only. Together these
 * let a test write a file, run a program on it and read the result back. The functions share no
 * state. A file or pipe that can't be opened raises no error: the writer returns without a file
 * and the others return an empty result, so a caller has to check what it got.
 */
#pragma once
// 16-bit mono WAV files for the peers the keyboard-mode tests run, and the
// analytic signal of real audio (as a transceiver hands its mode).
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dsp/fft/fft.h"

namespace vc::test {

inline void writeWav(const std::string& path, const std::vector<float>& x, int rate)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    // The fields go out in the host's byte order, which matches WAV's little-endian layout only on
    // a little-endian host.
    const auto put32 = [&](std::uint32_t v) { std::fwrite(&v, 4, 1, f); };
    const auto put16 = [&](std::uint16_t v) { std::fwrite(&v, 2, 1, f); };
    const auto bytes = static_cast<std::uint32_t>(x.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36. Ten samples give 56 in a file of 64 bytes.
    put32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(16);
    put16(1);
    put16(1);
    put32(static_cast<std::uint32_t>(rate));
    put32(static_cast<std::uint32_t>(rate * 2));
    put16(2);
    put16(16);
    std::fwrite("data", 1, 4, f);
    put32(bytes);
    for (const float v : x) {
        // Clamping comes first because a value beyond 16 bits would wrap to the other sign. 1.0
        // becomes 32767 and -1.0 becomes -32767.
        const auto s = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
        std::fwrite(&s, 2, 1, f);
    }
    std::fclose(f);
}

// Mono or the first channel; empty when the file is not 16-bit PCM.
inline std::vector<float> readWav(const std::string& path, int* rate = nullptr)
{
    std::vector<float> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    std::vector<unsigned char> b;
    unsigned char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    const auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8); };
    const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (b.size() < 12) return out;
    int channels = 1, bits = 16;
    // Walks the chunks after the 12-byte RIFF header, so extra chunks before "data" are skipped.
    // The format has to come before the data, or the defaults of one channel and 16 bits apply.
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::string id(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + 4));
        const std::uint32_t size = u32(at + 4);
        if (id == "fmt ") {
            channels = static_cast<int>(u16(at + 10));
            if (rate) *rate = static_cast<int>(u32(at + 12));
            bits = static_cast<int>(u16(at + 22));
        } else if (id == "data") {
            if (bits != 16 || channels < 1) return out;
            // A data size larger than the file is cut to the bytes that are there, and an
            // incomplete last frame is dropped.
            const std::size_t end = std::min<std::size_t>(b.size(), at + 8 + size);
            for (std::size_t i = at + 8; i + 2 * static_cast<std::size_t>(channels) <= end; i += 2 * static_cast<std::size_t>(channels))
                out.push_back(static_cast<float>(static_cast<std::int16_t>(u16(i))) / 32768.0f);
            return out;
        }
        // Chunks start at even offsets: one of size 5 takes 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return out;
}

// x + j·Hilbert(x): negative frequencies removed, positive ones doubled.
inline std::vector<std::complex<float>> analytic(const std::vector<float>& x)
{
    // Rounds the length up to a power of two and pads with zeros: 1000 samples use a 1024-point
    // transform.
    std::uint32_t n = 1;
    while (n < x.size()) n *= 2;
    buff<complexf> in(n, complexf{});
    for (std::uint32_t i = 0; i < x.size(); ++i) in[i] = {x[i], 0.0f};
    buff<complexf> spec = fft(in);
    // With n = 8, bins 1 to 3 are doubled, bin 4 (half the sample rate) is kept and 5 to 7 are
    // cleared. Bin 0 is left alone.
    for (std::uint32_t k = 1; k < n; ++k) spec[k] *= (k < (n + 1) / 2) ? 2.0f : (2 * k == n ? 1.0f : 0.0f);
    buff<complexf> t = ifft(spec);
    std::vector<std::complex<float>> out(x.size());
    for (std::uint32_t i = 0; i < x.size(); ++i) out[i] = t[i] / static_cast<float>(n);
    return out;
}

// Returns standard output only; the exit status is dropped, so a failed command shows only in its
// text.
inline std::string runCommand(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    return out;
}

} // namespace vc::test

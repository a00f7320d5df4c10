#pragma once
// Reads a 16-bit mono PCM WAV file as the decoder takes it: a 16-byte fmt chunk
// right after the RIFF header and the data chunk right after that, no search.
#include <cstdint>

namespace vc::ft8 {

inline constexpr int wavReadOk = 0;
inline constexpr int wavNotReadable = -1; // cannot open, or not PCM mono 16-bit with a 16-byte fmt chunk
inline constexpr int wavTooLong = -2;     // the data chunk states more samples than `capacity`

// Reads the samples (as the 16-bit values, unscaled) into samples[0 ... capacity - 1].
// On 0, capacity holds the number of whole samples actually read (a short file
// gives fewer than its header states) and sampleRate the header's rate.
int readWavFile(const char* path, float* samples, int& capacity, std::uint32_t& sampleRate);

} // namespace vc::ft8

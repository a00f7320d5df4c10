#pragma once
// The decoders of one recorded FT8, FT4 or JS8 period: WAV file in, the distinct
// messages whose LDPC code and CRC check out as fixed 32-byte records. They run
// wholly on the caller's thread and keep nothing between calls.
#include "modes/ft8/message_crc.h"

#include <cstdint>

namespace vc::ft8 {

// One decoded message, laid out as the C interface's DecodedMessage.
struct decodedRecord {
    float frequency; // Hz, tone 0
    float time;      // s from the start of the file
    float snr;       // dB
    std::uint8_t bits[messageBytes]; // 77 bits (FT8, FT4) or 75 (JS8), MSB first, the rest 0
    std::uint8_t unused[10];         // never written
};
static_assert(sizeof(decodedRecord) == 32);

inline constexpr int maxRecords = 50;

enum class jtMode { ft8, ft4, js8 };

// Each writes at most maxRecords records to `out` (room for maxRecords needed) and
// returns their count, or -1 for a null argument or a file that cannot be read as
// a 16-bit mono PCM WAV of at most the mode's capacity (180000 samples for FT8 and
// JS8, 90000 for FT4). A sample rate giving no bins, or a file shorter than one
// block, gives 0 without any spectrum being computed.
int decodeFt8(const char* path, decodedRecord* out);
int decodeFt4(const char* path, decodedRecord* out);
int decodeJs8(const char* path, decodedRecord* out);

// The spectrogram's shape for `count` samples at `sampleRate` Hz: bins = rate /
// bin width (12.5 Hz; FT4 41.666668 Hz), blocks = (bins + count - 4 bins) / (2 bins).
// Either is 0 or less when the decoder must not run.
struct periodGeometry {
    std::int64_t bins;
    std::int64_t blocks;
};
periodGeometry geometryOf(jtMode mode, int count, std::uint32_t sampleRate);

// The same over samples already read (16-bit values as floats) at `sampleRate` Hz.
int decodeSamples(jtMode mode, const float* samples, int count, std::uint32_t sampleRate, decodedRecord* out);

} // namespace vc::ft8

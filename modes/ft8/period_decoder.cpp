/*
 * Turns one recorded period into distinct messages. The file entry points read the samples and
 * hand them to decodeSamples, which sizes and fills a waterfall, collects sync candidates from it
 * and puts them one by one through soft bits, LDPC and CRC. The mode picks the constants and the
 * variant of these steps. Order matters within a candidate: extracting the soft bits also sets the
 * level from which the SNR is computed.
 */
#include "modes/ft8/period_decoder.h"

#include "modes/ft8/ldpc.h"
#include "modes/ft8/soft_bits.h"
#include "modes/ft8/sync_search.h"
#include "modes/ft8/waterfall.h"
#include "modes/ft8/wav_reader.h"

#include <algorithm>
#include <array>
#include <vector>

namespace vc::ft8 {

namespace {

// The constants that differ between modes. toneMap gives the tone for each bit-group value; FT4
// uses just its first four entries and leaves costas empty, as findSyncFt4 has its own pattern.
struct modeParameters {
    int capacity;
    float binWidth;    // Hz per bin, sample rate / bins
    float toneSpacing; // Hz
    std::array<std::uint8_t, 7> costas;
    std::array<std::uint8_t, 8> toneMap;
    float snrOffset;
    float timeCorrection;
};

constexpr modeParameters ft8Parameters{180000, 12.5f, 6.25f, {3, 1, 4, 0, 6, 5, 2}, {0, 1, 3, 2, 5, 6, 4, 7}, -17.0f, 0.0f};
constexpr modeParameters ft4Parameters{90000, 41.666668f, 20.833334f, {}, {0, 1, 3, 2}, -56.0f, -0.4f};
constexpr modeParameters js8Parameters{180000, 12.5f, 6.25f, {4, 2, 5, 6, 1, 3, 0}, {0, 1, 2, 3, 4, 5, 6, 7}, -17.0f, 0.0f};

const modeParameters& parametersOf(jtMode mode)
{
    switch (mode) {
    case jtMode::ft8: return ft8Parameters;
    case jtMode::js8: return js8Parameters;
    // Leaves the switch for the final return, so a value outside the enum also gets a valid
    // reference.
    case jtMode::ft4: break;
    }
    return ft4Parameters;
}

// The message of one candidate, or nothing when its code or CRC does not check out.
std::optional<messageBits> decodeCandidate(jtMode mode, const waterfall& wf, syncCandidate& c)
{
    const modeParameters& p = parametersOf(mode);
    float soft[codewordBits];
    if (mode == jtMode::ft4)
        extractBitsFt4(wf, c, p.toneMap.data(), soft);
    else
        extractBitsFt8(wf, c, p.toneMap.data(), soft);
    if (!normaliseSoftBits(soft)) return std::nullopt;
    std::uint8_t bits[codewordBits];
    const int errors = mode == jtMode::js8 ? ldpcDecode174_87(soft, 50, bits) : ldpcDecode174_91(soft, 25, bits);
    if (errors != 0) return std::nullopt;
    // All zeros satisfies every parity check and its CRC-14 is 0 too, so without this test an
    // empty word would pass as an FT8 or FT4 message.
    if (std::all_of(bits, bits + codewordBits, [](std::uint8_t b) { return b == 0; })) return std::nullopt;
    auto message = mode == jtMode::js8 ? js8Message(bits) : ft8Message(bits);
    // The CRC covers the scrambled bits, so FT4 is unscrambled only after the match.
    if (message && mode == jtMode::ft4)
        for (int i = 0; i < messageBytes; ++i) (*message)[i] ^= ft4Scrambling[i];
    return message;
}

int decodeFile(jtMode mode, const char* path, decodedRecord* out)
{
    if (path == nullptr || out == nullptr) return -1;
    const modeParameters& p = parametersOf(mode);
    std::vector<float> samples(static_cast<std::size_t>(p.capacity));
    // Goes in as the room in samples and comes back as the number read.
    int count = p.capacity;
    std::uint32_t rate = 0;
    if (readWavFile(path, samples.data(), count, rate) != wavReadOk) return -1;
    return decodeSamples(mode, samples.data(), count, rate, out);
}

} // namespace

periodGeometry geometryOf(jtMode mode, int count, std::uint32_t sampleRate)
{
    const auto bins = static_cast<std::int64_t>(static_cast<float>(sampleRate) / parametersOf(mode).binWidth);
    if (bins <= 0) return {0, 0};
    // Block b's second half step ends at sample (2b + 5) * bins, and this count keeps the last one
    // inside the input. For FT8, 180000 samples at 12000 Hz give 960 bins and 177120 / 1920 = 92
    // blocks, which read 179520 samples.
    return {bins, (bins + count - 4 * bins) / (2 * bins)};
}

int decodeSamples(jtMode mode, const float* samples, int count, std::uint32_t sampleRate, decodedRecord* out)
{
    if (samples == nullptr || out == nullptr || count < 0) return -1;
    const modeParameters& p = parametersOf(mode);
    // Checked before anything is allocated: a hostile rate asks for a huge FFT
    // only together with far too few samples for it.
    const periodGeometry shape = geometryOf(mode, count, sampleRate);
    if (shape.bins <= 0 || shape.blocks < 1) return 0;
    waterfall wf(static_cast<int>(shape.blocks), static_cast<int>(shape.bins));
    computeWaterfall(samples, wf);

    std::array<syncCandidate, candidateCapacity> candidates;
    const int found = mode == jtMode::ft4
                          ? findSyncFt4(wf, candidateCapacity, candidates.data(), minimumSyncScore)
                          : findSyncFt8(wf, p.costas.data(), candidateCapacity, candidates.data(), minimumSyncScore);

    std::array<messageBits, maxRecords> accepted;
    int records = 0;
    for (int i = 0; i < found && records < maxRecords; ++i) {
        syncCandidate& c = candidates[static_cast<std::size_t>(i)];
        // Bins lie one tone spacing apart: in FT8, bin 240 with half step 1 is 240.5 * 6.25 =
        // 1503.125 Hz.
        const float frequency = (static_cast<float>(c.freqOffset) + 0.5f * static_cast<float>(c.freqStep)) * p.toneSpacing;
        // A block lasts one symbol, 1 / toneSpacing: in FT8, offset 3 with half step 1 is 3.5 /
        // 6.25 = 0.56 s.
        const float time = (static_cast<float>(c.timeOffset) + 0.5f * static_cast<float>(c.timeStep)) / p.toneSpacing +
                           p.timeCorrection;
        const auto message = decodeCandidate(mode, wf, c);
        if (!message) continue;
        // Neighbouring candidates can decode to the same message. The first in heap order is kept,
        // not necessarily the strongest; entries from `records` on are uninitialised and must stay
        // out of the search.
        if (std::find(accepted.begin(), accepted.begin() + records, *message) != accepted.begin() + records) continue;
        accepted[static_cast<std::size_t>(records)] = *message;
        decodedRecord& r = out[records++];
        r.frequency = frequency;
        r.time = time;
        // Magnitudes are half-decibel steps, hence the 0.5: level 180 over noise 160 is 10 dB, or
        // -7 with FT8's offset.
        r.snr = static_cast<float>(c.level - wf.noise) * 0.5f + p.snrOffset;
        std::copy(message->begin(), message->end(), r.bits);
    }
    return records;
}

int decodeFt8(const char* path, decodedRecord* out) { return decodeFile(jtMode::ft8, path, out); }
int decodeFt4(const char* path, decodedRecord* out) { return decodeFile(jtMode::ft4, path, out); }
int decodeJs8(const char* path, decodedRecord* out) { return decodeFile(jtMode::js8, path, out); }

} // namespace vc::ft8

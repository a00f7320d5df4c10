// What the FT8, FT4 and JS8 decoders make of any file handed to ft8decode: the
// first byte chooses the mode, the rest is the file (header fields, rates,
// truncation). The decoders must neither read out of bounds nor divide by zero.
// fuzz-sources: modes/ft8/period_decoder.cpp modes/ft8/wav_reader.cpp modes/ft8/waterfall.cpp modes/ft8/sync_search.cpp modes/ft8/soft_bits.cpp modes/ft8/ldpc.cpp modes/ft8/ldpc_tables.cpp modes/ft8/message_crc.cpp modes/ft8/ft4_scrambling.cpp dsp/fft/fft.cpp dsp/fft/fft_plan.cpp dsp/fft/fft_plan_cache.cpp dsp/fft/fixed_fft_plans.cpp dsp/fft/fft_passes_sse.cpp dsp/fft/fft_passes_avx2.cpp dsp/fft/fft_passes_avx512.cpp platform/cpu_features.cpp dsp/buffer/buff.cpp dsp/buffer/pooled_allocator.cpp platform/memory.cpp platform/sanitizer_suppressions.cpp
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "modes/ft8/period_decoder.h"
#include "modes/ft8/wav_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    static const std::string path = "/tmp/vc-jt-wav-fuzz-" + std::to_string(::getpid()) + ".wav";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    } else {
        return 0;
    }
    vc::ft8::decodedRecord records[vc::ft8::maxRecords];
    switch (data[0] % 4) {
    case 0: vc::ft8::decodeFt8(path.c_str(), records); break;
    case 1: vc::ft8::decodeFt4(path.c_str(), records); break;
    case 2: vc::ft8::decodeJs8(path.c_str(), records); break;
    default: {
        std::vector<float> samples(64);
        int capacity = 64;
        std::uint32_t rate = 0;
        vc::ft8::readWavFile(path.c_str(), samples.data(), capacity, rate);
        if (capacity < 0 || capacity > 64) __builtin_trap();
    }
    }
    return 0;
}

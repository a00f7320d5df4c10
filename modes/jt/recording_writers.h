#pragma once
// The two file forms of one JT period capture: a 16-bit mono PCM WAV at 12000
// Hz (what the period decoders read) and a .c2 file of complex floats with the
// receive frequency in its header. Both run in the asynchronous save task,
// never on a strand; they create or truncate the file.
#include "dsp/buffer/buff.h"

#include <string>

namespace vc::jt {

// 44-byte header (12000 Hz, whatever decimation produced the samples), then each
// sample as gain * s in single precision, limited to -32766 ... 32766 when clip is
// set, truncated toward zero. A value that is not finite is stored as 0, as is
// one beyond 16 bits without clip. False,
// logged with the path and the reason, when the file cannot be written whole.
bool writeWavFile(const std::string& path, const buff<float>& samples, float gain, bool clip);

// 14 zero bytes, int32 2, the frequency in MHz as a double, then each value *
// gain as a float (in-phase and quadrature alternating), no clipping. False,
// logged, when the file cannot be written whole.
bool writeC2File(const std::string& path, const buff<float>& values, float gain, double frequencyMHz);

} // namespace vc::jt

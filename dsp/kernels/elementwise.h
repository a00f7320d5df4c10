#pragma once
// Element-wise arithmetic of the signal paths over buff values. An "Into"
// kernel writes its output's first count elements and returns the output; the
// other kernels return a new buffer. count is the shortest of the operands (and
// of the output), so a short buffer is never read or written past its end.
// An output may be the same buffer as an operand: every output element depends
// only on the operand elements of the same index.
#include "dsp/buffer/buff.h"

namespace vc {

// out[i] = a[i] + b[i]
buff<float> addInto(const buff<float>& a, const buff<float>& b, const buff<float>& out);
// out[i] = a[i] * b[i]
buff<float> multiplyInto(const buff<float>& a, const buff<float>& b, const buff<float>& out);
buff<float> multiply(const buff<float>& a, const buff<float>& b);
// out[i] = c * in[i]
buff<float> scaleInto(const buff<float>& in, float c, const buff<float>& out);
// The same with the destination before the factor, as the transceiver code writes it.
inline buff<float> scaleInto(const buff<float>& in, const buff<float>& out, float c) { return scaleInto(in, c, out); }
buff<float> scale(const buff<float>& in, float c);

// out[i] = a[i] + b[i]
buff<complexf> complexAddInto(const buff<complexf>& a, const buff<complexf>& b, const buff<complexf>& out);
buff<complexf> complexAdd(const buff<complexf>& a, const buff<complexf>& b);
// out[i] = a[i] * b[i] (complex product)
buff<complexf> complexMultiplyInto(const buff<complexf>& a, const buff<complexf>& b, const buff<complexf>& out);
// acc[i] += a[i] * b[i]
buff<complexf> complexMultiplyAccumulate(const buff<complexf>& a, const buff<complexf>& b, const buff<complexf>& acc);
// out[i] = (a.re * b.re, a.im * b.im): with b from toComplexPairs, a real window in one pass.
buff<complexf> multiplyComponentsInto(const buff<complexf>& a, const buff<complexf>& b, const buff<complexf>& out);
buff<complexf> multiplyComponents(const buff<complexf>& a, const buff<complexf>& b);
// out[i] = c * in[i]
buff<complexf> scaleComplexInto(const buff<complexf>& in, float c, const buff<complexf>& out);
// out[i] = w[i] * in[i]
buff<complexf> applyWindowInto(const buff<complexf>& in, const buff<float>& w, const buff<complexf>& out);
buff<complexf> applyWindow(const buff<complexf>& in, const buff<float>& w);
// in[i] * (re + i*im)
buff<complexf> multiplyByPhasor(const buff<complexf>& in, float re, float im);
// out[i] = conj(in[i]), the sign bit of the imaginary part flipped
buff<complexf> conjugateInto(const buff<complexf>& in, const buff<complexf>& out);
buff<complexf> conjugate(const buff<complexf>& in);
// (in[i], in[i])
buff<complexf> toComplexPairs(const buff<float>& in);

// Every element multiplied by count / sum (single precision, index order), in
// place, so the buffer's mean becomes 1. A buffer summing to 0 is left as it is.
buff<float> normaliseMean(const buff<float>& in);

} // namespace vc

#pragma once
// The one FFT interface of the engine. Both directions are unscaled: an inverse
// after a forward returns the input multiplied by n; forward uses e^(-2*pi*i*jk/n).
// 1024, 2048 and 4096 points run on the engine's own fixed plans, both
// directions; every other length uses a kissfft plan from the calling thread's
// cache, so any thread may transform without a lock.
//
// The transform size is in's element count; an empty in transforms nothing. out
// may be the same buffer (or share storage with) in. The caller gives an out of at
// least n elements (N/2 for the real transform, N even): every caller inside the
// engine sizes its buffers itself, so these are preconditions, asserted in debug
// builds; the C interface checks them for the front end before it calls.
#include "dsp/buffer/buff.h"

#include <kissfft/kissfft.hh>

#include <cstdint>

namespace vc {

// out[0 ... n-1] := forward transform of in; returns out.
buff<complexf> fftForward(buff<complexf> in, buff<complexf> out);

// out[0 ... n-1] := inverse transform of in; returns out.
buff<complexf> fftInverse(buff<complexf> in, buff<complexf> out);

// Forward transform of N real values (N even) as a packed half spectrum of N/2
// values: out[0] = (X[0], X[N/2]) (both purely real), out[k] = X[k] for
// k = 1 ... N/2 - 1. Read bins 0 ... N/2 through realSpectrumBin. Returns out.
buff<complexf> fftForwardReal(buff<float> in, buff<complexf> out);

// Bin k of the spectrum of an N-point real transform, read from its packed form.
// Bins 0 and N/2 are real; bins above N/2 follow from X[N-k] = conj(X[k]) and k
// counts modulo N. A packed array shorter than N/2 reads as zeros past its end.
inline complexf realSpectrumBin(const buff<complexf>& packed, std::uint32_t k, std::uint32_t n)
{
    if (n == 0 || packed.size() == 0) return {};
    k %= n;
    if (k > n / 2) return std::conj(realSpectrumBin(packed, n - k, n));
    if (k == 0) return {packed[0].real(), 0.0f};
    if (k == n / 2) return {packed[0].imag(), 0.0f};
    return k < packed.size() ? packed[k] : complexf{};
}

// A new buffer of in's size holding the forward / inverse transform.
buff<complexf> fft(buff<complexf> in);
buff<complexf> ifft(buff<complexf> in);

// The calling thread's kissfft plan of n points in that direction, made on first
// use and kept for the life of the thread.
const kissfft<float>& fftPlanFor(std::uint32_t n, bool forward);

// Number of kissfft plans the calling thread holds (forward and inverse of one
// size are two).
std::size_t fftPlanCacheSize();

} // namespace vc

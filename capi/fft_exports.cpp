// The FFT entry points of the front end. What the front end may rely on:
// - fft_Fwd(in, out) and fft_Rev(in, out): complex arrays; out[0 ... n-1] gets
//   the unscaled forward (e^-) or inverse (e^+) transform of in, n = in's size.
// - fft_FwdR(in, out): in a float array of even size N, out a complex array;
//   out[0 ... N/2-1] gets the packed half spectrum, out[0] = (X[0], X[N/2]) (the
//   values at 0 Hz and at half the rate), out[k] = X[k] otherwise.
// - in and out may be the same array.
// - A null handle, an empty or odd-sized input, an array of the wrong element
//   type or an output too short is logged and leaves out unchanged.
// - Any thread may call them; nothing is queued, and nothing thrown leaves them.
#include "dsp/fft/fft.h"
#include "dsp/buffer/array_handle.h"
#include "capi/c_interface.h"
#include "capi/export.h"
#include "capi/guarded.h"
#include "frame/runtime/engine_log.h"

namespace {

bool usable(const char* name, const arrayHandle* in, std::uint32_t inBytes, const arrayHandle* out,
            std::uint32_t required)
{
    if (in == nullptr || out == nullptr) {
        vc::engineLog().error("{} null array", name);
        return false;
    }
    if (in->elementBytes != inBytes || out->elementBytes != sizeof(vc::complexf)) {
        vc::engineLog().error("{} wrong array type {} {}", name, in->elementBytes, out->elementBytes);
        return false;
    }
    if (in->size == 0 || out->size < required) {
        vc::engineLog().error("{} size {} output {}", name, in->size, out->size);
        return false;
    }
    return true;
}

} // namespace

VC_API void fft_Fwd(arrayHandle* in, arrayHandle* out)
{
    if (!usable("fft_Fwd", in, sizeof(vc::complexf), out, in ? in->size : 0)) return;
    vc::capi::guarded("fft_Fwd", [&] { vc::fftForward(vc::arrayBuff<vc::complexf>(in), vc::arrayBuff<vc::complexf>(out)); });
}

VC_API void fft_Rev(arrayHandle* in, arrayHandle* out)
{
    if (!usable("fft_Rev", in, sizeof(vc::complexf), out, in ? in->size : 0)) return;
    vc::capi::guarded("fft_Rev", [&] { vc::fftInverse(vc::arrayBuff<vc::complexf>(in), vc::arrayBuff<vc::complexf>(out)); });
}

VC_API void fft_FwdR(arrayHandle* in, arrayHandle* out)
{
    if (!usable("fft_FwdR", in, sizeof(float), out, in ? in->size / 2 : 0)) return;
    if (in->size % 2 != 0) {
        vc::engineLog().error("fft_FwdR odd size {}", in->size);
        return;
    }
    vc::capi::guarded("fft_FwdR", [&] { vc::fftForwardReal(vc::arrayBuff<float>(in), vc::arrayBuff<vc::complexf>(out)); });
}

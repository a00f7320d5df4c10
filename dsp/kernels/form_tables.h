#pragma once
// The table of each form, defined in the form's own file; only the selection
// in kernel_forms.cpp names them.
#include "dsp/kernels/kernel_forms.h"

namespace vc::kernelforms {

extern const kernelTable scalar;
extern const kernelTable sse;
extern const kernelTable avx2;

// The one kernel the AVX-512 form has of its own; its table is the AVX2 one with this.
void sumOfProductsAvx512(std::complex<float>* acc, const std::complex<float>* const* x,
                         const std::complex<float>* const* h, std::size_t terms, std::size_t n, bool add);

} // namespace vc::kernelforms

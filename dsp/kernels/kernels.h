#pragma once
// Every buffer kernel: element-wise arithmetic, level conversions, logarithms
// and reordering.
#include "dsp/kernels/elementwise.h"
#include "dsp/kernels/log10.h"
#include "dsp/kernels/magnitude.h"
#include "dsp/kernels/reorder.h"

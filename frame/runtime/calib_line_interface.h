#pragma once
// A calibration point: an input value and the output value it maps to.
#define VC_CLASS_calibLine(X)             \
    X(object, calibLine, global)          \
    X(property, calibLine, inp, double)   \
    X(property, calibLine, outp, double)

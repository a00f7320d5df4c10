#pragma once
// The base of every mode. Its exports accept the handle of every mode.
#define VC_CLASS_modDemod(X)                          \
    X(object, modDemod, global)                       \
    X(property, modDemod, rxFreq, int)                \
    X(property, modDemod, txFreq, int)                \
    X(property, modDemod, rnnoise, bool)              \
    X(property, modDemod, rnnoiseSquelch, double)     \
    X(property, modDemod, db1, int)                   \
    X(property, modDemod, OpLevel, float)

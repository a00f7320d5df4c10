#pragma once
// Gain control, squelch and volume stage of 48 kHz audio.
#define VC_CLASS_agc(X)                      \
    X(object, agc, global)                   \
    X(property, agc, Attack, float)          \
    X(property, agc, Decay, float)           \
    X(property, agc, Hang, float)            \
    X(property, agc, MaxGain, float)         \
    X(property, agc, Volume, float)          \
    X(property, agc, Squelch, float)         \
    X(property, agc, ManualGain, double)     \
    X(property, agc, Enabled, bool)

#pragma once
// One virtual transceiver. Radios add theirs with Radio_addVtrx (each on a
// strand of its own); vtrx_create makes a bare one on the global strand.
#define VC_CLASS_vtrx(X)                                     \
    X(object, vtrx, global)                                  \
    X(property, vtrx, ptt, bool)                             \
    X(property, vtrx, tune, bool)                            \
    X(property, vtrx, specFreq, int64)                       \
    X(property, vtrx, specOffset, int64)                     \
    X(property, vtrx, specZoom, double)                      \
    X(property, vtrx, audioInput, int)                       \
    X(property, vtrx, audioOutput, int)                      \
    X(property, vtrx, muted, bool)                           \
    X(reference, vtrx, rxagc, agc)                           \
    X(reference, vtrx, txagc, agc)                           \
    X(property, vtrx, signalStrength, double)                \
    X(property, vtrx, foregroundDisplay, bool)               \
    X(property, vtrx, oversample, int)                       \
    X(property, vtrx, waterfallSpeed, int)                   \
    X(property, vtrx, vfo, int64)                            \
    X(property, vtrx, TxOffset, int)                         \
    X(property, vtrx, useResampler, bool)                    \
    X(property, vtrx, micLevel, double)                      \
    X(property, vtrx, bandwidthSufficient, bool)             \
    X(property, vtrx, useVox, bool)                          \
    X(property, vtrx, VoxThreshold, double)                  \
    X(property, vtrx, VoxHold, double)                       \
    X(property, vtrx, drive, int)                            \
    X(property, vtrx, ADCs, int)                             \
    X(property, vtrx, ADC1Gain, double)                      \
    X(property, vtrx, ADC1Phase, double)                     \
    X(property, vtrx, Balance, float)                        \
    X(property, vtrx, DelayAudio, bool)                      \
    X(property, vtrx, SendAudio, bool)                       \
    X(property, vtrx, SendIQ, bool)                          \
    X(property, vtrx, TuningValid, bool)                     \
    X(property, vtrx, OwnerID, int)                          \
    X(property, vtrx, ModClosing, bool)                      \
    X(callback, vtrx, newSpectrum, spectrumCallback)         \
    X(callback, vtrx, newAudio, arrayCallback)               \
    X(callback, vtrx, newIQ, iqCallback)                     \
    X(method, vtrx, setModulation, handle, mode)             \
    X(method, vtrx, setRxFilter, int, low, int, high)        \
    X(method, vtrx, setTxFilter, int, low, int, high)        \
    X(method, vtrx, setRxFrequency, int64, frequency)        \
    X(method, vtrx, start)                                   \
    X(method, vtrx, remove)

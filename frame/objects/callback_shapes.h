#pragma once
// Every callback shape the front end hands the engine: a name, then the
// parameters as type word and name (type words in c_tokens.h). Each shape is a
// plain function pointer returning nothing. The header generator prints each as
// `typedef void (*vc_<name>)(...)`; the engine spells the same types as
// `vc::<name>` (frame/objects/callbacks.h).
//
// A class whose plain callback has a shape of its own adds a row here.
#define VC_CALLBACK_SHAPES(X)                                                                          \
    X(intCallback, int, value)                                                                         \
    X(boolCallback, bool, value)                                                                       \
    X(floatCallback, float, value)                                                                     \
    X(doubleCallback, double, value)                                                                   \
    X(int64Callback, int64, value)                                                                     \
    X(uint64Callback, uint64, value)                                                                   \
    X(stringCallback, string, text)                                                                    \
    X(handleCallback, handle, object)                                                                  \
    X(itemCallback, uint32, op, uint32, index, handle, item)                                           \
    X(vtrxAddedCallback, handle, vtrx, int64, frequency, int, sampleRate, int, ownerId)                \
    X(arrayCallback, array, samples)                                                                   \
    X(arrayPairCallback, array, first, array, second)                                                  \
    X(spectrumCallback, array, spectrum, double, low, double, high, int, rate)                         \
    X(iqCallback, array, iq, double, centre, int, rate)                                                \
    X(midiCallback, int, count, int, a, int, b, int, c)

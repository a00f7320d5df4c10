#pragma once
// Every callback shape the front end hands the engine: a name, one line that
// says what a call carries, then the parameters as type word and name (type
// words in c_tokens.h). Each shape is a plain function pointer returning
// nothing. The header generator prints each as `typedef void (*vc_<name>)(...)`
// under its line; the engine spells the same types as `vc::<name>`
// (frame/objects/callbacks.h).
//
// A class whose plain callback has a shape of its own adds a row here.
#define VC_CALLBACK_SHAPES(X)                                                                                  \
    X(intCallback, "An int value.", int, value)                                                                \
    X(boolCallback, "A bool value, 0 or 1.", bool, value)                                                      \
    X(floatCallback, "A float value.", float, value)                                                           \
    X(doubleCallback, "A double value.", double, value)                                                        \
    X(int64Callback, "An int64 value.", int64, value)                                                          \
    X(uint64Callback, "A uint64 value.", uint64, value)                                                        \
    X(stringCallback, "A text, valid only during the call.", string, text)                                     \
    X(handleCallback,                                                                                          \
      "A fresh handle of the object a reference holds; the front end releases it.", handle, object)            \
    X(itemCallback,                                                                                            \
      "A list notice: op 3 (appended), index 0 and a fresh item handle the front end releases.",               \
      uint32, op, uint32, index, handle, item)                                                                 \
    X(vtrxAddedCallback,                                                                                       \
      "A fresh handle of the new transceiver, its vfo in Hz, the radio's rate in Hz, owner id.",               \
      handle, vtrx, int64, frequency, int, sampleRate, int, ownerId)                                           \
    X(arrayCallback, "A sample array, the front end's from then on (freed with its _delete).", array, samples) \
    X(arrayIntCallback,                                                                                        \
      "A sample array, the front end's from then on (freed with its _delete), and its sequence number.",       \
      array, samples, int, sequence)                                                                           \
    X(arrayPairCallback,                                                                                       \
      "Two sample arrays, the front end's from then on (each freed with its _delete).",                        \
      array, first, array, second)                                                                             \
    X(spectrumCallback,                                                                                        \
      "A display line: 2048 floats of log10 power, its edges in Hz, the input rate in Hz.",                    \
      array, spectrum, double, low, double, high, int, rate)                                                   \
    X(iqCallback,                                                                                              \
      "An IQ block: complex samples, centre frequency in Hz, sample rate in Hz.",                              \
      array, iq, double, centre, int, rate)                                                                    \
    X(midiCallback,                                                                                            \
      "MIDI input: (3, status, data, data), (2, status, data, 0) or an NRPN (3, channel, number, value).",     \
      int, count, int, a, int, b, int, c)                                                                     \
    X(textRecordCallback, "A text record, 24 bytes by value (vc_textRecord); valid only during the call.",     \
      textRecord, text)                                                                                        \
    X(signalCallback, "A bare signal: the call carries nothing.")

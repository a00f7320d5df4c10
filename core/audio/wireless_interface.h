#pragma once
// The process-wide root of the sound device lists, the microphone equaliser and
// MIDI. It runs on a strand of its own.
#define VC_CLASS_Wireless(X)                                                                             \
    X(object, Wireless, private)                                                                         \
    X(collection, Wireless, outputDevices, ValueLabelItem)                                               \
    X(collection, Wireless, inputDevices, ValueLabelItem)                                                \
    X(collection, Wireless, DefaultMicEQ, calibLine)                                                     \
    X(callback, Wireless, PlotCplxF, arrayCallback)                                                      \
    X(property, Wireless, MidiEnabled, bool)                                                             \
    X(property, Wireless, MidiDevices, string)                                                           \
    X(callback, Wireless, MidiData, midiCallback)                                                        \
    X(method, Wireless, Init, string, text)                                                              \
    X(method, Wireless, Close)                                                                           \
    X(method, Wireless, SendMidi, int, deviceIndex, int, length, int, byte0, int, byte1, int, byte2)

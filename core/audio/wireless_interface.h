/*
 * Describes the Wireless object to whatever expands it, as a table of X rows that produces no code
 * until a consumer defines X and passes it in. The first argument of a row gives its kind, and
 * with it the meaning of the arguments that follow. The descriptions also set an order of use:
 * Init comes first, since the MIDI switch acts only after it, and MIDI has to be open before
 * SendMidi does anything.
 */
#pragma once
/* Rows differ in shape, so X has to accept a varying number of arguments. Collection, callback and
   property rows give the type fourth and the description fifth; method rows have no result type,
   so the description is fourth and type and name pairs follow. Close therefore passes 4 arguments,
   Init 6 and SendMidi 14. Every line but the last must end in its backslash, or the table stops
   there. */
#define VC_CLASS_Wireless(X)                                                                                     \
    X(object, Wireless, private,                                                                                 \
      "Process-wide root of the sound device lists, the microphone equaliser and MIDI; create it once.")         \
    X(collection, Wireless, outputDevices, ValueLabelItem,                                                       \
      "Engine-filled: one item per sound output device; its Value is the id for vtrx audioOutput (0 None).")     \
    X(collection, Wireless, inputDevices, ValueLabelItem,                                                        \
      "Engine-filled: one item per sound input device; its Value is the id for vtrx audioInput (0 None).")       \
    X(collection, Wireless, DefaultMicEQ, calibLine,                                                             \
      "Microphone equaliser (inp Hz, outp linear gain); the first nine count; Init gives a flat curve.")         \
    X(callback, Wireless, PlotCplxF, arrayCallback,                                                              \
      "Stored only: the engine never calls it.")                                                                 \
    X(property, Wireless, MidiEnabled, bool,                                                                     \
      "Opens (true) or closes (false) the MIDI inputs; takes effect once Wireless_Init has run.")                \
    X(property, Wireless, MidiDevices, string,                                                                   \
      "Published by the engine when MIDI opens: the input port names, each ended by CR LF.")                     \
    X(callback, Wireless, MidiData, midiCallback,                                                                \
      "Called on the MIDI input thread, not from getUpdates: one call per message.")                             \
    X(method, Wireless, Init,                                                                                    \
      "Takes the settings folder (absolute path or empty), fills an empty DefaultMicEQ flat, arms MidiEnabled.", \
      string, text)                                                                                              \
    X(method, Wireless, Close,                                                                                   \
      "Closes every audio stream and the sound system, as closeAudio does.")                                     \
    X(method, Wireless, SendMidi,                                                                                \
      "Sends the first length (1 to 3) bytes to MIDI output port deviceIndex; nothing before MIDI opened.",      \
      int, deviceIndex, int, length, int, byte0, int, byte1, int, byte2)

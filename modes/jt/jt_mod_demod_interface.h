/*
 * Lists the period mode's object, properties, event and method as rows handed to a macro X, so the
 * same list serves each expansion it is given. A property or event row holds the kind, the class,
 * the member's name as the class spells it, its type and a text; the method row ends with type and
 * name pairs for its parameters. A row before the last that loses its backslash ends the macro
 * there.
 */
#pragma once
/* The defaults fit together: 48000 / 7680 = 6.25 symbols a second equals the tone spacing in Hz,
   and 151200 values at 48000 / 4 = 12000 Hz fill 12.6 s of the 15 s period. In .c2 mode the same
   151200 values hold 75600 samples, or 6.3 s. StartDelaySamples is divided by samplesPerSymbol
   without remainder, so 24000 gives 3 silent symbols and 7000 gives none. The defaults quoted in
   the texts are plain words; the values themselves come from the class's initializers, so both
   must change together. */
#define VC_CLASS_JTModDemod(X)                                                                                    \
    X(object, JTModDemod, global,                                                                                 \
      "FT8/FT4/JS8-style periods: records each UTC period to a file, transmits queued tone lists as FSK.")      \
    X(property, JTModDemod, saveDirectory, string,                                                                \
      "Text put in front of each recording's file name, its own trailing separator included (default empty).")  \
    X(property, JTModDemod, samplesPerSymbol, int,                                                                \
      "48 kHz samples per transmitted symbol, >= 1 (default 7680).")                                             \
    X(property, JTModDemod, toneSpacing, double, "Hz per tone number of a queued message (default 6.25).")       \
    X(property, JTModDemod, samplesPerBlock, int,                                                                 \
      "Values captured per period, two a sample in .c2 mode; clamped to one period (default 151200).")           \
    X(property, JTModDemod, endPadding, int,                                                                      \
      "Values left as zeros at a capture's end, 0 ... samplesPerBlock (default 0).")                             \
    X(property, JTModDemod, period, int, "ms, the T/R period, >= 500 (default 15000).")                          \
    X(property, JTModDemod, Decimation, int,                                                                      \
      "The capture takes every n-th 48 kHz sample, >= 1 (default 4: 12000 Hz).")                                 \
    X(property, JTModDemod, SaveMode, int, "1 writes .c2 files (IQ moved down 1500 Hz), else WAV (default 0).")  \
    X(property, JTModDemod, FreqDevTable, int,                                                                    \
      "Frequency steps: < 1 unshaped, 2/10/50 Gaussian with that BT, other values BT 1 (default 0).")            \
    X(property, JTModDemod, TaperSamples, int,                                                                    \
      "Samples of the raised-cosine ramp at a shaped transmission's start and end (default 0).")                 \
    X(property, JTModDemod, StartDelaySamples, int,                                                               \
      "Silent lead-in before the first symbol, in whole symbols of samplesPerSymbol (default 0).")               \
    X(property, JTModDemod, Enabled, bool,                                                                        \
      "Recording and transmitting (default on); off drops the capture and releases the transceiver's ptt.")      \
    X(event, JTModDemod, newFile, string,                                                                         \
      "A recording was written: its path followed by the message tag in decimal (getUpdates).")                  \
    X(method, JTModDemod, queueMsg,                                                                               \
      "Queues a float array of tone numbers for the period holding startMs (ms into the UTC hour), with a tag.", \
      array, tones, int, tag, int, startMs)

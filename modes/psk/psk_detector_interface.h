/*
 * Lists the front end's view of a PSK detector as one macro, which takes another macro X and
 * applies it to every entry, so code built from the list keeps the same names, types and help
 * texts.
 */
#pragma once
/* The first argument of each entry gives its kind, the last its help text. Each line but the last
   must end in a backslash. The figures follow the mode's code: values go out every 11 blocks, 11 ×
   64 ms being about 0.7 s, and maxCharsPerBlock is 10. */
#define VC_CLASS_PskDetector(X)                                                                                 \
    X(object, PskDetector, global,                                                                              \
      "One receive channel of a PSK mode; one made here belongs to no mode and is never run.")                  \
    X(property, PskDetector, freq, int,                                                                         \
      "Hz, published about every 0.7 s by its mode: the carrier the detector follows; a set is overwritten.")   \
    X(property, PskDetector, signalStrength, int,                                                               \
      "Published with freq: the squelch level 0-100 (100 a clean signal, open from 50).")                       \
    X(property, PskDetector, activity, int,                                                                     \
      "Published 0 when the mode makes the detector; stored only.")                                             \
    X(property, PskDetector, Mode, string,                                                                      \
      "Published when the mode makes the detector: its variant's name, as in the mode's Modes list.")           \
    X(event, PskDetector, newChars, string,                                                                     \
      "getUpdates: the text this detector decoded from one 64 ms block, at most 10 characters.")                \
    X(event, PskDetector, reset, int,                                                                           \
      "getUpdates, always 0: the mode moved the detector to a new signal or restarted it on a mode change.")

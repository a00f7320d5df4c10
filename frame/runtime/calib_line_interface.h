/*
 * Describes calibLine as a list macro: the includer passes its own X, which receives the kind of
 * entry first, then the class and the entry's details, ending with a help text. One list can thus
 * serve several expansions.
 */
#pragma once
#define VC_CLASS_calibLine(X)                                                                   \
    X(object, calibLine, global,                                                                \
      "A calibration point: an input value and the output value it maps to.")                   \
    X(property, calibLine, inp, double,                                                         \
      "Input side of the point; for a microphone equaliser point the frequency in Hz.")         \
    X(property, calibLine, outp, double,                                                        \
      "Output side of the point; for a microphone equaliser point the linear gain (1.0 flat).")

/*
 * Describes fmModDemod as a list of macro calls, one for the object and one per property, which an
 * including file expands with its own X.
 */
#pragma once
/* The object entry passes four arguments and a property five, so X has to take both. Types and
   defaults repeat those of the class and need changing together with it. A deviation set here
   takes effect at the next block, where crossing 12000 Hz also changes the sample rate the mode
   asks for. */
#define VC_CLASS_fmModDemod(X)                                                                                   \
    X(object, fmModDemod, global,                                                                                \
      "Frequency modulation: voice at 48 kHz below 12 kHz deviation, broadcast (stereo) at 384 kHz from there.") \
    X(property, fmModDemod, compression, double,                                                                 \
      "Linear, transmit gain before the clipper is 2 x compression (default 1).")                                \
    X(property, fmModDemod, deviation, double,                                                                   \
      "Hz, peak deviation of full-scale audio; picks the receive path and rate (default 75000).")                \
    X(property, fmModDemod, CTCSS, double,                                                                       \
      "Hz, transmit sub-tone at 0.1 with the voice at 0.85; off unless above 0 (default 0).")                    \
    X(property, fmModDemod, MaxDeviation, double,                                                                \
      "Hz, stored only: the mode never reads it (default 100000).")                                              \
    X(property, fmModDemod, Stereo, bool,                                                                        \
      "Broadcast receive decodes stereo from the 19 kHz pilot; off, both channels carry the sum (default off).")

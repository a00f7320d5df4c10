/*
 * Describes the voice mode's class and its two properties as rows for a macro X supplied by
 * whoever expands the list.
 */
#pragma once
/* Property names and types here have to match the members of ssbModDemod: compression is a double,
   UseMicEQ a bool. */
#define VC_CLASS_ssbModDemod(X)                                                                                  \
    X(object, ssbModDemod, global,                                                                               \
      "Single-sideband voice: receive is the real part of the filtered IQ; transmit runs the speech chain.")     \
    X(property, ssbModDemod, compression, double,                                                                \
      "Linear, transmit gain before the clipper is 2 x compression; 0 silences (default 1).")                    \
    X(property, ssbModDemod, UseMicEQ, bool,                                                                     \
      "The microphone filter carries the Wireless equaliser curve; off, a plain band-pass (default on).")

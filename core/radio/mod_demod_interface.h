/*
 * Lists the exports of the base mode as one macro, which applies X to the object and then to its
 * properties, so a user supplies the X it needs and expands the same list. The virtual operations
 * of modDemod are not entries; the transceiver calls those directly.
 */
#pragma once
/* Each type here has to agree with the asyncProperty it names in modDemod, and the defaults stand
   only in the texts, so a changed initialiser needs its text changed too. OpLevel carries two
   scales in one number: 0.8 is a peak, while 96 clipped samples out of 9600 give 1 + 0.01 = 1.01. */
#define VC_CLASS_modDemod(X)                                                                                      \
    X(object, modDemod, global,                                                                                   \
      "Base of every mode: its exports accept any mode's handle. On its own a silent 48 kHz mode.")               \
    X(property, modDemod, rxFreq, int,                                                                            \
      "Hz, receive audio frequency within the passband, for the modes that tune there (default 0).")              \
    X(property, modDemod, txFreq, int,                                                                            \
      "Hz, transmit audio frequency, for the modes that generate tones (default 0).")                             \
    X(property, modDemod, rnnoise, bool,                                                                          \
      "The transceiver runs its noise reducer on this mode's receive audio (default off).")                       \
    X(property, modDemod, rnnoiseSquelch, double,                                                                 \
      "Percent, strength handed to the noise reducer (default 80).")                                              \
    X(property, modDemod, db1, int,                                                                               \
      "A spare value for a mode's own tuning (default 0).")                                                       \
    X(property, modDemod, OpLevel, float,                                                                         \
      "Read-only, published every 0.2 s of transmit: peak |IQ|^2, or 1 + the fraction clipped when any clipped.")

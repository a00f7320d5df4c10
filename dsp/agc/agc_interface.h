/*
 * Describes the gain-control object as a macro list: X is expanded once for the object itself and
 * once per property, with the property's name, value type and help text. The rows name the public
 * properties of the agc class, so a name or type changed there has to change here too.
 */
#pragma once
/* X must accept differing argument counts: the object row passes four, a property row five. Every
   row but the last ends in a backslash, and a line comment between rows would swallow the rest of
   the list. The defaults quoted in the texts repeat those of agcParameters by hand. As factors,
   MaxGain 80 dB is 10^(80/20) = 10000, and Hang 2 s is 96000 samples at 48 kHz. Squelch matters
   only while Enabled is on, because the stage tests Enabled first. */
#define VC_CLASS_agc(X)                                                                                           \
    X(object, agc, global,                                                                                        \
      "Gain control, squelch and volume of 48 kHz audio; every block reads the values afresh (NaN: default).")    \
    X(property, agc, Attack, float,                                                                               \
      "Seconds, time constant of a gain reduction; 0 jumps at once (default 0.01).")                              \
    X(property, agc, Decay, float,                                                                                \
      "Seconds, time constant of a gain increase (default 0.2).")                                                 \
    X(property, agc, Hang, float,                                                                                 \
      "Seconds the gain is held after a reduction before it may rise; 0 or less: none (default 2).")              \
    X(property, agc, MaxGain, float,                                                                              \
      "dB, ceiling of the automatic gain (default 80).")                                                          \
    X(property, agc, Volume, float,                                                                               \
      "Linear output factor (default 1).")                                                                        \
    X(property, agc, Squelch, float,                                                                              \
      "dB; above -180 a gate replaces the automatic gain: silent while signalStrength is below it, else Volume.") \
    X(property, agc, ManualGain, double,                                                                          \
      "Decimal exponent of the gain while Enabled is off: 1 gives x10, 2 gives x100 (default 1).")                \
    X(property, agc, Enabled, bool,                                                                               \
      "Automatic gain (default on); off applies ManualGain and Volume, clamped to +-1.")

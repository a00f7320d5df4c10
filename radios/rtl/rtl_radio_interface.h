/*
 * Lists the radio's published members as rows for a macro X supplied by the user of the list, so a
 * single list can serve several expansions. The object row has four arguments; property and
 * collection rows have five, with the type before the help text.
 */
#pragma once
/* Names and types follow the RTLRadio class, with int for std::int32_t and string for std::string.
   The rates and modes in the help text repeat what the constructor adds, so change both together.
   As an example of the gain rule, with steps of 0, 9 and 14 dB an rxGain of 10 sets 14, and
   maxRxRFGain is 15. */
#define VC_CLASS_RTLRadio(X)                                                                                    \
    X(object, RTLRadio, private,                                                                               \
      "Receive-only radio over one RTL-SDR dongle (librtlsdr.so.0, opened at run time); set Serial from RTLController.") \
    X(property, RTLRadio, Serial, string,                                                                      \
      "USB serial of the dongle; a change reads its tuner's gain steps into minRxRFGain and maxRxRFGain.")     \
    X(collection, RTLRadio, SampleRates, ValueLabelItem, "Sample rates offered (Value in S/s): 1536000, 2880000, 3200000.") \
    X(property, RTLRadio, maxRxRFGain, int, "dB, one above the highest gain step; published by the probe (default 6).") \
    X(property, RTLRadio, minRxRFGain, int, "dB, the lowest gain step; published by the probe (default -48).") \
    X(property, RTLRadio, rxGain, int, "dB; the first gain step at least this high is set while the dongle is open.") \
    X(property, RTLRadio, adcPeak, double,                                                                     \
      "Largest I sample of the last 200 ms as a fraction of full scale; published by the read thread.")       \
    X(collection, RTLRadio, DirectSampleModes, ValueLabelItem, "Direct sampling modes: 0 ds off, 1 ds I, 2 ds Q.") \
    X(property, RTLRadio, DirectSample, int, "Direct sampling mode 0-2 (default 0); set on the dongle while open.") \
    X(property, RTLRadio, BiasT, bool, "Bias tee power on the antenna input (default off); set while open.")     \
    X(property, RTLRadio, BalanceIQ, bool, "Correct the IQ imbalance of received blocks (default on).")

/*
 * Lists the HF+ radio's exported properties and its rate collection as an X-macro, each entry with
 * its type and help text, for X to expand. The gain limits quoted in the texts, -48 and 6, repeat
 * minHfGain and maxHfGain in hf_front_end.h and have to change with them. The lines form one
 * macro, so every line but the last needs its backslash, and an entry added at the end needs one
 * on the line before it.
 */
#pragma once
#define VC_CLASS_AirspyHFRadio(X)                                                                               \
    X(object, AirspyHFRadio, private,                                                                          \
      "Receive-only radio for an Airspy HF+ (libairspyhf); set Serial (from AirspyHFController) to read its rates.") \
    X(property, AirspyHFRadio, Serial, uint64,                                                                 \
      "Device serial; a new non-zero value probes the device, appends its rates, takes the first as SampleRate.") \
    X(collection, AirspyHFRadio, SampleRates, ValueLabelItem,                                                  \
      "Sample rates the probed devices offer (Value in S/s), appended by each probe; reset clears them.")      \
    X(property, AirspyHFRadio, maxRxRFGain, int, "Stored only; highest rxGain (default 6).")                   \
    X(property, AirspyHFRadio, minRxRFGain, int, "Stored only; lowest rxGain (default -48).")                  \
    X(property, AirspyHFRadio, rxGain, int,                                                                    \
      "dB -48..6 up to 30 MHz: above 0 the LNA, below -5 one 6 dB attenuator step per 6 dB (default 0).")      \
    X(property, AirspyHFRadio, adcPeak, double,                                                                \
      "Largest |I| of the last 0.2 s as a fraction of full scale; published from the library's thread.")

/*
 * Describes AirspyRadio as rows for a macro X that the includer supplies. Of the members listed,
 * only BiasT is declared in AirspyRadio itself; the others come from airspyFamilyRadio, so a
 * change to that base can affect these rows.
 */
#pragma once
/* The two gain limits do not steer the clamp: applyGain uses constants, so storing 30 in
   maxRxRFGain still leaves step 21 the top. At 4 dB a step, step 5 is 20 dB and samples are scaled
   by 10 / 10 = 1 before calibration. */
#define VC_CLASS_AirspyRadio(X)                                                                                 \
    X(object, AirspyRadio, private,                                                                            \
      "Receive-only radio for an Airspy (libairspy); set Serial (from AirspyController) to read its rates.")   \
    X(property, AirspyRadio, Serial, uint64,                                                                   \
      "Device serial; a new non-zero value probes the device, appends its rates, takes the first as SampleRate.") \
    X(collection, AirspyRadio, SampleRates, ValueLabelItem,                                                    \
      "Sample rates the probed devices offer (Value in S/s), appended by each probe; reset clears them.")      \
    X(property, AirspyRadio, maxRxRFGain, int, "Stored only; highest rxGain (default 21).")                    \
    X(property, AirspyRadio, minRxRFGain, int, "Stored only; lowest rxGain (default 0).")                      \
    X(property, AirspyRadio, rxGain, int,                                                                      \
      "Linearity gain step 0-21 (outside: the nearer end), 4 dB each on the level scale (default 0).")         \
    X(property, AirspyRadio, BiasT, bool, "Bias tee on the antenna input; applied now or at the next start (default off).") \
    X(property, AirspyRadio, adcPeak, double,                                                                  \
      "Largest |I| of the last 0.2 s as a fraction of full scale; published from the library's thread.")

/*
 * Lists the members that SDRPlayRadio publishes as one macro, to be expanded by whatever needs the
 * table. A row gives its kind first (object, collection or property), then the class; collection
 * and property rows go on with the member, its type and a text. Values travel both ways: the
 * caller sets the serial, model, antenna, gains and switches, while the radio publishes the
 * ranges, the choices, the overload flags and the peaks. SampleRate has no row because
 * SDRPlayRadio does not declare it.
 */
#pragma once
/* X must cope with two shapes: the object row passes four arguments, the others five. Lines are
   joined before comments are removed, so a // comment inside the list would swallow the rows after
   it. Types are short forms: int stands for a std::int32_t member, string for std::string. Ranges
   depend on the model, so rxGain runs 0 to 9 on an RSP1A and 0 to 27 on an RSPdx. Peaks are
   fractions: a code of 8092 reads 8092 / 16184 = 0.5. */
#define VC_CLASS_SDRPlayRadio(X)                                                                                \
    X(object, SDRPlayRadio, private,                                                                           \
      "Receive-only radio for an SDRplay RSP; set SerialNo and Model (from SDRPlayController), then start.")   \
    X(collection, SDRPlayRadio, SampleRates, ValueLabelItem,                                                   \
      "Rates offered for Radio SampleRate (S/s): 768k, 1536k, 6144k, 8000k, 10M, 2000k (the low-IF one).")    \
    X(collection, SDRPlayRadio, Antennas, ValueLabelItem,                                                      \
      "Antenna inputs of the model, appended by every set of Model (Value is the Antenna number).")            \
    X(property, SDRPlayRadio, SerialNo, string, "Serial text of the device to open; read when the radio starts.") \
    X(property, SDRPlayRadio, Model, string,                                                                   \
      "RSP1, RSP1A, RSP1B, RSP2, RSPduo, RSPdx or RSPdxR2: publishes the gain ranges and antennas at once.")   \
    X(property, SDRPlayRadio, Antenna, int, "Antenna input, a Value of Antennas (default 0); applied while running.") \
    X(property, SDRPlayRadio, maxRxRFGain, int, "Highest rxGain step; published by the Model set-up.")         \
    X(property, SDRPlayRadio, minRxRFGain, int, "Lowest rxGain step; published by the Model set-up.")          \
    X(property, SDRPlayRadio, rxGain, int,                                                                     \
      "RF gain step of tuner A, minRxRFGain..maxRxRFGain (default 3); applied while running.")                \
    X(property, SDRPlayRadio, maxRxRFGain2, int, "Highest rxGain2 step (RSPduo); published by the Model set-up.") \
    X(property, SDRPlayRadio, minRxRFGain2, int, "Lowest rxGain2 step (RSPduo); published by the Model set-up.")  \
    X(property, SDRPlayRadio, rxGain2, int,                                                                    \
      "RF gain step of an RSPduo's tuner B (default 3); applied while both tuners stream.")                    \
    X(property, SDRPlayRadio, BiasT, bool, "Bias tee on the antenna input (default off); applied while running.") \
    X(property, SDRPlayRadio, RFNotch, bool, "Broadcast FM notch filter (default off); applied while running.") \
    X(property, SDRPlayRadio, DABNotch, bool, "DAB notch filter (default off); applied while running.")        \
    X(property, SDRPlayRadio, ClockOut, bool, "RSPduo reference clock output (default off); applied while running.") \
    X(property, SDRPlayRadio, HasClockOut, bool, "True for a model with a clock output; published by the Model set-up.") \
    X(property, SDRPlayRadio, maxRxIFGain, int, "dB, 59; published by the Model set-up; the API's AGC sets the IF gain.") \
    X(property, SDRPlayRadio, minRxIFGain, int, "dB, 20; published by the Model set-up.")                      \
    X(property, SDRPlayRadio, rxIFGain, int, "Stored only: the API's AGC sets the IF gain.")                   \
    X(property, SDRPlayRadio, adcOverload, bool, "Tuner A overloaded; published on the radio's strand on each change.") \
    X(property, SDRPlayRadio, adcPeak, double,                                                                 \
      "Tuner A's largest Q code of the last ~200 ms / 16184; published from the API's stream thread.")        \
    X(property, SDRPlayRadio, adcOverload2, bool, "Tuner B overloaded; published on the radio's strand on each change.") \
    X(property, SDRPlayRadio, adcPeak2, double,                                                                \
      "Tuner B's largest Q code of the last ~200 ms / 16184; published with adcPeak.")

/*
 * Describes the radio's outward interface as a table of macro rows, one for the object and one for
 * each callback, event, collection, property and method. The table generates nothing by itself:
 * code that needs it passes a macro as X, which is then expanded once per row. The rows carry
 * names, types and help texts, while the members themselves and their default values live in the
 * SoapyRadio class, so the two must be changed together.
 */
#pragma once
/* X has to cope with rows of different length: the object row and Distroy have four arguments, the
   callback, event, collection and property rows five, and ChangeSetting eight, because a method's
   parameters follow its text as type and name pairs. Types such as string and int are the table's
   own words; the class declares std::string and std::int32_t. Every row but the last needs its
   trailing backslash, and a line comment between rows would swallow the rest of the table. */
#define VC_CLASS_SoapyRadio(X)                                                                                  \
    X(object, SoapyRadio, private,                                                                             \
      "Receive-only radio for a SoapySDR device; set driver and label (from SoapyController) to connect.")     \
    X(callback, SoapyRadio, antennaAdded, textRecordCallback,                                                  \
      "From getUpdates, per antenna of receive channel 0 when the radio connects: its name.")                  \
    X(callback, SoapyRadio, samplerateAdded, signalCallback, "Stored only; the radio never calls it.")        \
    X(event, SoapyRadio, settingAdded, string,                                                                 \
      "From getUpdates, per device setting when the radio connects: index~description~key~name~type~...~.")   \
    X(collection, SoapyRadio, SampleRates, ValueLabelItem,                                                     \
      "Sample rates the device offers (Value in S/s), filled when the radio connects.")                        \
    X(property, SoapyRadio, label, string, "Device label to open; with driver set the radio connects once.")   \
    X(property, SoapyRadio, driver, string, "SoapySDR driver name; with label set the radio connects once.")   \
    X(property, SoapyRadio, antenna, string, "Antenna in use; published from the device when it connects.")    \
    X(property, SoapyRadio, maxRxRFGain, int, "dB, highest rxGain; published when the radio connects.")       \
    X(property, SoapyRadio, minRxRFGain, int, "dB, lowest rxGain; published when the radio connects.")        \
    X(property, SoapyRadio, rxGain, int,                                                                       \
      "dB on the radio's scale (device gain = rxGain + offset); published by the software gain control.")      \
    X(property, SoapyRadio, maxRxIFGain, int, "Stored only.")                                                  \
    X(property, SoapyRadio, minRxIFGain, int, "Stored only.")                                                  \
    X(property, SoapyRadio, rxIFGain, int, "Stored only.")                                                     \
    X(property, SoapyRadio, agc, bool, "Software gain control, 1 dB per 200 ms window (default on).")          \
    X(property, SoapyRadio, swapIQ, bool, "Swap I and Q of the received samples (default off).")               \
    X(property, SoapyRadio, adcPeak, double,                                                                   \
      "Largest sample of the last 200 ms as a fraction of full scale; published by the comms thread.")         \
    X(property, SoapyRadio, SoapyArgs, string, "Stored only.")                                                 \
    X(method, SoapyRadio, ChangeSetting,                                                                       \
      "Device setting `index` (from settingAdded) takes `value`; the comms thread writes each change in order.", \
      int, index, string, value)                                                                               \
    X(method, SoapyRadio, Distroy, "Does nothing; kept for the interface.")

/*
 * Describes the radio's class as data: expanding the macro calls a macro X, supplied by the user
 * of the list, once for the object and then once per collection or property. The first argument is
 * the entry's kind, so X can choose what to generate by it. Nothing here defines storage; the
 * entries name members that HpsdrNpRadio declares, in the same order, and a renamed or retyped
 * member has to be changed in both places.
 */
#pragma once
/* X has to cope with two shapes: the object entry passes four arguments (kind, class, private,
   text), the others five (kind, class, member, type, text). Types are short tokens, such as int
   for a std::int32_t member and string for std::string. Defaults quoted in the texts are only
   words; the initialisers in the class set them. Every line but the last must end in its
   backslash, and a line comment inside the list would swallow the entries after it. */
#define VC_CLASS_HpsdrNpRadio(X)                                                                                         \
    X(object, HpsdrNpRadio, private,                                                                                     \
      "OpenHPSDR protocol 2 board, receive only, over UDP ports 1024-1050; set ipAddress, then Radio_start.")            \
    X(collection, HpsdrNpRadio, SampleRates, ValueLabelItem,                                                             \
      "Rates offered for Radio SampleRate: 48k, 96k, 192k, 384k, 768k, 1536k.")                                        \
    X(property, HpsdrNpRadio, Mac, string, "Board's MAC address text; stored only.")                                     \
    X(property, HpsdrNpRadio, ipAddress, string, "Board's IPv4 address, dotted; read at the first Radio_start.")          \
    X(property, HpsdrNpRadio, txGain, int, "dB, transmit gain; not used while the radio is receive only (default 0).")   \
    X(property, HpsdrNpRadio, rxGain, int, "dB, receive gain (default 0): sets the attenuator and scales the samples.")  \
    X(property, HpsdrNpRadio, maxTxRFGain, int, "dB, upper transmit gain limit for the front end (default 0).")         \
    X(property, HpsdrNpRadio, minTxRFGain, int, "dB, lower transmit gain limit for the front end (default -31).")       \
    X(property, HpsdrNpRadio, maxRxRFGain, int, "dB, receive gain at no attenuation; attenuator 0..31 dB (default 0).")  \
    X(property, HpsdrNpRadio, minRxRFGain, int, "dB, lower receive gain limit for the front end (default -31).")        \
    X(property, HpsdrNpRadio, clockFrequency, int, "Hz, board ADC clock, 2 or more (default 122880000).")              \
    X(property, HpsdrNpRadio, autoFreqCalib, bool, "Stored only.")                                                       \
    X(property, HpsdrNpRadio, FwVersion, int, "Board firmware version; stored only.")                                   \
    X(property, HpsdrNpRadio, Temp, double, "Board temperature, degrees C; never changed by the engine.")               \
    X(property, HpsdrNpRadio, Current, double, "PA current, mA; never changed by the engine.")                           \
    X(property, HpsdrNpRadio, FwdPwr, float, "Forward power, W; never changed by the engine.")                           \
    X(property, HpsdrNpRadio, RevPwr, float, "Reverse power, W; never changed by the engine.")                           \
    X(property, HpsdrNpRadio, Swr, float, "Standing-wave ratio; never changed by the engine.")                           \
    X(property, HpsdrNpRadio, adcOvl, bool, "Published: the board's status reports ADC0 overload.")                      \
    X(property, HpsdrNpRadio, ep6SeqErrors, int, "Published: DDC datagrams out of sequence since creation.")            \
    X(property, HpsdrNpRadio, ep4SeqErrors, int, "Wideband sequence errors; never changed by the engine.")              \
    X(property, HpsdrNpRadio, adcPeak, double, "Published: wideband ADC peak over 202 datagrams, 1 = full scale.")      \
    X(property, HpsdrNpRadio, adcPeakDBFS, double, "Published: the same in dBFS, -100 for silence.")

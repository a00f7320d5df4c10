/*
 * Lists everything HpsdrRadio offers its clients in one table: settings, published readings, child
 * lists and commands, each with a help text. It holds no code of its own; whoever expands
 * VC_CLASS_HpsdrRadio passes in a macro X, which is invoked once per entry and turns the entry
 * into whatever is needed there. Settings flow from the client to the radio, while entries whose
 * text begins with Published flow the other way and are meant for reading. The methods at the end
 * are commands that write to memories on the board when called.
 */
#pragma once
/* The first argument of X names the kind of entry and decides what follows. A property, collection
   or reference gives class, member, type and text; the object gives class, visibility and text; a
   method gives class, name, text and then a type and a name for its parameter. The count therefore
   varies, four arguments for writeBias and six for writeIP, so X has to accept a variable number.
   Every line but the last must end in a backslash, and a double-slash comment inside the list
   would swallow the entries after it, because lines are joined before comments are removed. */
#define VC_CLASS_HpsdrRadio(X)                                                                                           \
    X(object, HpsdrRadio, private,                                                                                       \
      "OpenHPSDR protocol 1 board (Hermes, Hermes-Lite 2) over UDP port 1024; set ipAddress, then Radio_start.")          \
    X(collection, HpsdrRadio, SampleRates, ValueLabelItem, "Rates offered for Radio SampleRate: 48k, 96k, 192k, 384k.") \
    X(property, HpsdrRadio, Mac, string, "Board's MAC address text; stored only.")                                       \
    X(property, HpsdrRadio, ipAddress, string, "Board's IPv4 or IPv6 address; read at the first Radio_start.")            \
    X(property, HpsdrRadio, txGain, int, "dB, receive gain while transmitting (default 0).")                             \
    X(property, HpsdrRadio, rxGain, int, "dB, receive gain (default 24); published while rfAgcMode is on.")              \
    X(property, HpsdrRadio, maxTxRFGain, int, "dB, upper gain limit for the front end (default 19).")                    \
    X(property, HpsdrRadio, minTxRFGain, int, "dB, lower gain limit for the front end (default -12).")                   \
    X(property, HpsdrRadio, maxRxRFGain, int, "dB, receive gain limit; caps RF gain control (default 48).")              \
    X(property, HpsdrRadio, minRxRFGain, int, "dB, receive gain floor and reference of the gain byte (default -12).")    \
    X(property, HpsdrRadio, adcOvl, bool, "Published: the board reports ADC overload.")                                  \
    X(property, HpsdrRadio, ep6SeqErrors, int, "Published: receive datagrams out of sequence since creation.")           \
    X(property, HpsdrRadio, ep4SeqErrors, int, "Wideband sequence errors; never changed by the engine.")                 \
    X(property, HpsdrRadio, adcPeak, double, "Published: linear ADC peak over the last status period, 1 = full scale.")  \
    X(property, HpsdrRadio, adcPeakDBFS, double, "Published: the same in dBFS, -100 when no wideband data came.")       \
    X(property, HpsdrRadio, maxAdcValue, int, "Full-scale ADC magnitude, 1..32768 (default 2048).")                      \
    X(property, HpsdrRadio, clockFrequency, int, "Hz, board sampling clock, 2 or more (default 73728000).")             \
    X(collection, HpsdrRadio, J16Set, J16, "Simple filter-board table, first row at or above the frequency wins.")       \
    X(property, HpsdrRadio, UseJ16, bool, "Filter codes from J16Set (default on) or from FilterSet (off).")              \
    X(reference, HpsdrRadio, FilterSet, J16Filter, "Banded filter-board description; binding delivers the radio's own.") \
    X(collection, HpsdrRadio, rfAgcModes, ValueLabelItem, "Choices for rfAgcMode: 0 off, 2 max.")                        \
    X(property, HpsdrRadio, rfAgcMode, int, "RF gain control on when 1 or more (default 0).")                            \
    X(property, HpsdrRadio, autoFreqCalib, bool, "Let the board-clock estimate set Radio frequencyCalibration.")         \
    X(property, HpsdrRadio, Dither, bool, "ADC dither bit; ignored while HLiteGain is on (default off).")                 \
    X(property, HpsdrRadio, hasHL2PA, bool, "Board has the Hermes-Lite 2 PA; stored only.")                              \
    X(property, HpsdrRadio, enablePA, bool, "Hermes-Lite 2 PA enable bit (TypeID 6 or 7).")                              \
    X(property, HpsdrRadio, disableTR, bool, "Hermes-Lite 2 T/R relay disable bit (TypeID 6 or 7).")                     \
    X(property, HpsdrRadio, biasEnabled, bool, "Allows the PA bias writes (default off).")                               \
    X(property, HpsdrRadio, paBias0, int, "PA bias wiper 0, 0..255; a change writes the volatile register.")             \
    X(property, HpsdrRadio, paBias1, int, "PA bias wiper 1, 0..255; a change writes the volatile register.")             \
    X(property, HpsdrRadio, paExtBias0, int, "External PA bias wiper, 0..255; a change writes it.")                      \
    X(property, HpsdrRadio, HLiteGain, bool, "First-generation Hermes-Lite gain scheme (default on).")                   \
    X(property, HpsdrRadio, HLite2Gain, bool, "Hermes-Lite 2 gain scheme and drive steps; before the first start.")      \
    X(property, HpsdrRadio, HLiteRxTxGain, bool, "Hermes-Lite 2 separate receive and transmit gain words.")              \
    X(property, HpsdrRadio, FwVersion, int, "Board firmware version; below 60 selects the old bias device.")             \
    X(property, HpsdrRadio, TypeID, int, "Board type; 6 and 7 are Hermes-Lite 2 (6 also sends an audio test ramp).")     \
    X(property, HpsdrRadio, Temp, double, "Published: board temperature, degrees C.")                                    \
    X(property, HpsdrRadio, Current, double, "Published: PA current, mA, while transmitting (0 otherwise).")             \
    X(property, HpsdrRadio, FwdPwr, float, "Published: forward power, W, while transmitting.")                           \
    X(property, HpsdrRadio, RevPwr, float, "Published: reverse power, W, while transmitting.")                           \
    X(property, HpsdrRadio, Swr, float, "Published: standing-wave ratio while transmitting (0 otherwise).")              \
    X(property, HpsdrRadio, MinTxBufferLevel, int, "Published: lowest transmit-buffer level of the last status period.") \
    X(property, HpsdrRadio, TxBufferOverflow, int, "Published: transmit-buffer overflow reports.")                       \
    X(property, HpsdrRadio, TxBufferUnderflow, int, "Published: transmit-buffer underflow reports.")                     \
    X(collection, HpsdrRadio, FwdPwrCalibration, calibLine, "Raw power reading (inp) to watts (outp), piecewise linear.") \
    X(property, HpsdrRadio, stopToAddReceiver, bool, "Restart the stream when a receiver is added while running.")      \
    X(property, HpsdrRadio, MercurySerial, int, "Stored only.")                                                          \
    X(property, HpsdrRadio, PenelopeSerial, int, "Stored only.")                                                         \
    X(property, HpsdrRadio, RXAntenna, bool, "Receive-antenna bit.")                                                     \
    X(property, HpsdrRadio, DisableWatchdog, bool, "Start the board with its watchdog off.")                             \
    X(property, HpsdrRadio, TXBufferLatency, int, "ms, board transmit buffer latency (default 10).")                     \
    X(property, HpsdrRadio, PTTHangTime, int, "ms, board PTT hang time (default 22).")                                   \
    X(property, HpsdrRadio, ATUTune, bool, "Ask the tuner to tune while the transmitting transceiver tunes.")            \
    X(property, HpsdrRadio, IOBoardRxMode, int, "Hermes-Lite 2 I/O-board receive mode register, 0..255.")                \
    X(method, HpsdrRadio, writeBias, "When biasEnabled, stores paBias0 and paBias1 in the board's bias memory.")        \
    X(method, HpsdrRadio, writeExtBias, "When biasEnabled, stores paExtBias0 in the external bias memory.")            \
    X(method, HpsdrRadio, writeIP, "Writes an IPv4 address (most significant byte first) to the board's EEPROM.", int, \
      address)                                                                                                           \
    X(method, HpsdrRadio, writeMac, "Writes the low 16 bits of the MAC address to the board's EEPROM.", int, value)     \
    X(method, HpsdrRadio, writeStatus, "Writes the board's EEPROM status byte (low 8 bits).", int, value)

/*
 * Lists the transceiver's interface as data: the macro generates nothing until a user passes its
 * own X, which is then applied to every entry in order. Each entry starts with its kind, the class
 * and, after the object line, the member's name, which matches a public member of `vtrx`.
 * Properties, references and callbacks follow with type and text; methods put the text first, then
 * type and name pairs, so `setRxFilter` carries four extra arguments and `start` none. X must
 * therefore accept varying argument counts. Every line but the last ends in a backslash; a `//`
 * comment inside would swallow the entries after it.
 */
#pragma once
#define VC_CLASS_vtrx(X)                                                                                     \
    X(object, vtrx, global,                                                                                  \
      "A radio's transceiver, on a strand of its own; vtrx_create makes a bare one that no radio feeds.")    \
    X(property, vtrx, ptt, bool,                                                                             \
      "Transmit key: keys the radio (if it canTransmit) behind a ramp; false releases after the tail.")      \
    X(property, vtrx, tune, bool,                                                                            \
      "While keyed, transmit a constant carrier in place of the mode's signal.")                             \
    X(property, vtrx, specFreq, int64,                                                                       \
      "Hz, centre of the display spectrum; the engine keeps it at vfo + specOffset and publishes it.")       \
    X(property, vtrx, specOffset, int64,                                                                     \
      "Hz, offset of the display centre from vfo (default 0).")                                              \
    X(property, vtrx, specZoom, double,                                                                      \
      "Display zoom factor: above 1 zooms in, below 1 widens the view (default 1).")                         \
    X(property, vtrx, audioInput, int,                                                                       \
      "Microphone device id (a Wireless inputDevices Value, 0 None); open while started, unmuted.")          \
    X(property, vtrx, audioOutput, int,                                                                      \
      "Output device id (a Wireless outputDevices Value, 0 None); open while started, unmuted.")             \
    X(property, vtrx, muted, bool,                                                                           \
      "Closes both audio streams while true.")                                                               \
    X(reference, vtrx, rxagc, agc,                                                                           \
      "Receive gain stage; a bind delivers a fresh agc handle; a set without an agc is refused.")            \
    X(reference, vtrx, txagc, agc,                                                                           \
      "Gain stage of the audio while transmitting and just after; its Volume starts at 0 (silent).")         \
    X(property, vtrx, signalStrength, double,                                                                \
      "dB, read-only: the receive chain publishes 10 log10(10 x peak power) of the filtered signal.")        \
    X(property, vtrx, foregroundDisplay, bool,                                                               \
      "The display in front: full-rate spectrum and VOX; otherwise about two lines a second, no VOX.")       \
    X(property, vtrx, oversample, int,                                                                       \
      "Stored for the front end; the engine does not read it (default 1).")                                  \
    X(property, vtrx, waterfallSpeed, int,                                                                   \
      "Foreground spectra overlap 2^n frames, so lines come 2^n times as often (default 0).")                \
    X(property, vtrx, vfo, int64,                                                                            \
      "Hz, the transceiver's frequency; a change re-places the radio's receivers and moves specFreq.")       \
    X(property, vtrx, TxOffset, int,                                                                         \
      "Hz added to vfo for the transmit frequency (HPSDR protocol 1).")                                      \
    X(property, vtrx, useResampler, bool,                                                                    \
      "Keep the audio output in step with the sound device's clock by resampling (default on).")             \
    X(property, vtrx, micLevel, double,                                                                      \
      "Read-only, linear: the microphone's highest peak of the last meter period, published.")               \
    X(property, vtrx, bandwidthSufficient, bool,                                                             \
      "Read-only: false while the receiver's rate is below the mode's rate (then no audio).")                \
    X(property, vtrx, useVox, bool,                                                                          \
      "VOX: the microphone level keys ptt (only while foregroundDisplay).")                                  \
    X(property, vtrx, VoxThreshold, double,                                                                  \
      "Linear microphone peak that keys VOX; below half of it the hold runs down (default 0.4, also when not finite).")            \
    X(property, vtrx, VoxHold, double,                                                                       \
      "Seconds VOX stays keyed once the level is below half the threshold (default 0.5, also when not finite).")                   \
    X(property, vtrx, drive, int,                                                                            \
      "Transmit drive level of this transceiver, 0 to 255 (the radio sends the low byte).")                  \
    X(property, vtrx, ADCs, int,                                                                             \
      "Bit mask of the ADCs it listens to (bit k: ADC k); 3 combines ADC 0 and 1 (default 1).")              \
    X(property, vtrx, ADC1Gain, double,                                                                      \
      "Linear gain of ADC 1's block when ADCs is 3 and the two are combined (default 1).")                   \
    X(property, vtrx, ADC1Phase, double,                                                                     \
      "Degrees, phase of ADC 1's block when ADCs is 3 and the two are combined (default 0).")                \
    X(property, vtrx, Balance, float,                                                                        \
      "Left/right balance of mono audio: 0 left only, 1 right only, 0.5 both at full level.")                \
    X(property, vtrx, DelayAudio, bool,                                                                      \
      "On: the first 5 s of microphone go out live and are recorded, then the recording repeats in a loop.") \
    X(property, vtrx, SendAudio, bool,                                                                       \
      "Also send each demodulated 48 kHz audio block to newAudio.")                                          \
    X(property, vtrx, SendIQ, bool,                                                                          \
      "Also send each received IQ block, before mixing and filtering, to newIQ.")                            \
    X(property, vtrx, TuningValid, bool,                                                                     \
      "Read-only: false while a receiver feeding it does not cover the passband around vfo.")                \
    X(property, vtrx, OwnerID, int,                                                                          \
      "The owner id given to Radio_addVtrx; above 0 with SendIQ, blocks go to newIQ only.")                  \
    X(property, vtrx, ModClosing, bool,                                                                      \
      "While true, setRxFilter only stores the edges; setModulation clears it and applies them.")            \
    X(callback, vtrx, newSpectrum, spectrumCallback,                                                         \
      "From getRenderUpdates: each display line; the front end frees it with floatArray_delete.")            \
    X(callback, vtrx, newAudio, arrayCallback,                                                               \
      "From getRenderUpdates while SendAudio: 48 kHz mono floats; free with floatArray_delete.")             \
    X(callback, vtrx, newIQ, iqCallback,                                                                     \
      "From getRenderUpdates while SendIQ: the block as received; free with complexArray_delete.")           \
    X(method, vtrx, setModulation,                                                                           \
      "Takes the mode (any mode's handle), starts it and rebuilds the receive filter for its rate.",         \
      handle, mode)                                                                                          \
    X(method, vtrx, setRxFilter,                                                                             \
      "Receive passband, Hz from vfo (default -3000 to 3000); only stored while ModClosing.",                \
      int, low, int, high)                                                                                   \
    X(method, vtrx, setTxFilter,                                                                             \
      "Transmit passband, Hz from vfo, filtered at 48 kHz (default -3000 to 6000).", int, low, int, high)    \
    X(method, vtrx, setRxFrequency,                                                                          \
      "Places the radio's receivers for this frequency in Hz; vfo is not changed.", int64, frequency)        \
    X(method, vtrx, start,                                                                                   \
      "Starts receiving and opens the audio streams; the radio's later starts do it again.")                 \
    X(method, vtrx, remove,                                                                                  \
      "Stops, closes the audio and leaves the radio; then the front end releases its handle.")

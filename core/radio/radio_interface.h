/*
 * Lists what a front end reaches on a radio: one macro applies X to the object, the vtrxAdded
 * callback, the properties and the four request methods, each with its help text. Including it
 * produces no code until a user expands it with an X of its own. Control goes in through methods
 * and settable properties; results return through published properties and through vtrxAdded,
 * which delivers the handle that removeVtrx later takes. Start and stop act on the stream and
 * leave the list of transceivers as it is.
 */
#pragma once
/* Method entries end in type and name pairs, in the parameter order of the Radio method; property
   types must match the asyncProperty members, whose defaults the texts merely repeat. Two
   properties steer the allocation by arithmetic. With a TransceiverOffset of 116000000, a
   transceiver at 144300000 Hz needs a receiver at 28300000. With a ValidBandwidthRatio of 0.95 at
   48000 Hz, 1200 Hz are left unused at either edge and 45600 remain. A line that loses its closing
   backslash ends the list early, so new entries go before the last one or add a backslash to it. */
#define VC_CLASS_Radio(X)                                                                                        \
    X(object, Radio, private,                                                                                    \
      "Base of every radio: its exports accept any radio's handle. Each radio has a strand of its own.")         \
    X(callback, Radio, vtrxAdded, vtrxAddedCallback,                                                             \
      "From getUpdates, once per Radio_addVtrx: the transceiver it added.")                                      \
    X(property, Radio, ptt, bool,                                                                                \
      "The radio transmits; published as transceivers key and release (while canTransmit).")                     \
    X(property, Radio, maxHwReceivers, int,                                                                      \
      "Most hardware receivers the allocation may use (default 1).")                                             \
    X(property, Radio, maxADCs, int,                                                                             \
      "Number of ADCs the radio offers (default 1).")                                                            \
    X(property, Radio, canTransmit, bool,                                                                        \
      "A transceiver's ptt keys the radio only while set; radios that transmit set it.")                         \
    X(property, Radio, rxLevelCalibration, double,                                                               \
      "Linear factor the radio applies to the scale of received samples (default 1).")                           \
    X(property, Radio, sentPackets, int,                                                                         \
      "Read-only packet counter that network radios publish.")                                                   \
    X(property, Radio, receivedPackets, int,                                                                     \
      "Read-only packet counter that network radios publish.")                                                   \
    X(property, Radio, SampleRate, int,                                                                          \
      "Hz, the radio's receive sample rate (default 48000); vtrxAdded reports it.")                              \
    X(property, Radio, disableVirtualReceivers, bool,                                                            \
      "One hardware receiver per transceiver instead of transceivers sharing one.")                              \
    X(property, Radio, TransceiverOffset, int64,                                                                 \
      "Hz between transceiver and hardware frequencies (a transverter's): subtracted to tune, added to blocks.") \
    X(property, Radio, drive, int,                                                                               \
      "Drive level 0 to 255 while no transceiver transmits (HPSDR).")                                            \
    X(property, Radio, TuneDrive, int,                                                                           \
      "Drive level 0 to 255 while the transmitting transceiver tunes (HPSDR).")                                  \
    X(property, Radio, RadioPtt, bool,                                                                           \
      "Read-only: the PTT state the hardware reports (HPSDR).")                                                  \
    X(property, Radio, cwHangTime, int,                                                                          \
      "ms, hang time of the radio's own CW keyer (HPSDR; default 120).")                                         \
    X(property, Radio, cwInternal, bool,                                                                         \
      "The radio makes CW itself from the key (HPSDR).")                                                         \
    X(property, Radio, ValidBandwidthRatio, double,                                                              \
      "Usable fraction of a receiver's band (default 0.95); a change re-plans the receivers.")                   \
    X(property, Radio, frequencyCalibration, double,                                                             \
      "Factor on every frequency sent to the hardware (default 1); HPSDR clock calibration publishes it.")       \
    X(method, Radio, addVtrx,                                                                                    \
      "Adds a transceiver at frequency Hz (-1: that of receiver receiverIndex); vtrxAdded reports it.",          \
      int64, frequency, int, receiverIndex, int, ownerId)                                                        \
    X(method, Radio, removeVtrx,                                                                                 \
      "Takes the transceiver off this radio (ptt drops if it transmitted); its audio stays open.", handle, vtrx) \
    X(method, Radio, start,                                                                                      \
      "Starts the hardware stream; from the second start on it also restarts every transceiver.")                \
    X(method, Radio, stop,                                                                                       \
      "Stops the hardware stream and every transceiver's audio; the transceivers stay.")

#pragma once
// The base of every radio. Its exports accept the handle of every radio. Every
// radio runs on a strand of its own.
#define VC_CLASS_Radio(X)                                                         \
    X(object, Radio, private)                                                     \
    X(callback, Radio, vtrxAdded, vtrxAddedCallback)                              \
    X(property, Radio, ptt, bool)                                                 \
    X(property, Radio, maxHwReceivers, int)                                       \
    X(property, Radio, maxADCs, int)                                              \
    X(property, Radio, canTransmit, bool)                                         \
    X(property, Radio, rxLevelCalibration, double)                                \
    X(property, Radio, sentPackets, int)                                          \
    X(property, Radio, receivedPackets, int)                                      \
    X(property, Radio, SampleRate, int)                                           \
    X(property, Radio, disableVirtualReceivers, bool)                             \
    X(property, Radio, TransceiverOffset, int64)                                  \
    X(property, Radio, drive, int)                                                \
    X(property, Radio, TuneDrive, int)                                            \
    X(property, Radio, RadioPtt, bool)                                            \
    X(property, Radio, cwHangTime, int)                                           \
    X(property, Radio, cwInternal, bool)                                          \
    X(property, Radio, ValidBandwidthRatio, double)                               \
    X(property, Radio, frequencyCalibration, double)                              \
    X(method, Radio, addVtrx, int64, frequency, int, receiverIndex, int, ownerId) \
    X(method, Radio, removeVtrx, handle, vtrx)                                    \
    X(method, Radio, start)                                                       \
    X(method, Radio, stop)

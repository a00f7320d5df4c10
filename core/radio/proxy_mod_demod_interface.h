#pragma once
// A mode whose demodulation and modulation the front end does itself, called
// synchronously from the transceiver's worker. getTxChunk receives two complex
// arrays: the microphone block, then the transmit block to fill.
#define VC_CLASS_proxyModDemod(X)                                \
    X(object, proxyModDemod, global)                             \
    X(callback, proxyModDemod, rxChunk, arrayCallback)           \
    X(callback, proxyModDemod, getTxChunk, arrayPairCallback)

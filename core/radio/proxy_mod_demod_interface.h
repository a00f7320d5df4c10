/*
 * Lists the exports of the front-end mode: the object and its two synchronous callbacks, expanded
 * through whatever X the user passes.
 */
#pragma once
/* The callback types must match the CallbackSlot members of proxyModDemod: one array for receive,
   a pair for transmit. */
#define VC_CLASS_proxyModDemod(X)                                                                                 \
    X(object, proxyModDemod, global,                                                                              \
      "A mode the front end runs itself; its callbacks hold the transceiver up: return within a block (~10 ms).") \
    X(callback, proxyModDemod, rxChunk, arrayCallback,                                                            \
      "Pool worker, synchronous: the filtered receive IQ, whose real part on return is the audio.")               \
    X(callback, proxyModDemod, getTxChunk, arrayPairCallback,                                                     \
      "Pool worker, synchronous: the microphone (complex, 0.707 x sample) and the transmit IQ to fill.")

/*
 * Rows for a macro passed in as X: the object, then its one callback, with the function type in
 * the place where property rows have a value type.
 */
#pragma once
#define VC_CLASS_clientModDemod(X)                                                                               \
    X(object, clientModDemod, global,                                                                            \
      "Receive for the front end: a copy of every filtered IQ block with its sequence number; audio = real part.") \
    X(callback, clientModDemod, rxChunk, arrayIntCallback,                                                       \
      "getUpdates: a copy of one receive block (complex, 48 kHz), numbered from 0; the front end frees it.")

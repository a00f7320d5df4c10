/*
 * RawIQModDemod declares no members beyond its constructor, so the list hands X a single object
 * row.
 */
#pragma once
#define VC_CLASS_RawIQModDemod(X)                                                                                \
    X(object, RawIQModDemod, global,                                                                             \
      "Raw IQ: no audio, no transmit samples and no transmit filter; the transceiver's IQ notices carry the IQ.")

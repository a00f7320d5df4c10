/*
 * Rows for a macro passed in as X: the object first, then compression, the one setting of the AM
 * mode that is listed here.
 */
#pragma once
#define VC_CLASS_amModDemod(X)                                                                                   \
    X(object, amModDemod, global,                                                                                \
      "Amplitude modulation: envelope receive less its DC; transmit 0.5 carrier, 300..3000 Hz audio at 0.48.")   \
    X(property, amModDemod, compression, double,                                                                 \
      "Linear, transmit gain before the clipper is 2 x compression; 0 sends the bare carrier (default 1).")

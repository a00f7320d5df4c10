/*
 * One object row for a macro passed in as X; no properties or callbacks are listed.
 */
#pragma once
#define VC_CLASS_chirpyModDemod(X)                                                                                \
    X(object, chirpyModDemod, global,                                                                             \
      "Chirp experiment: sends two complementary 22 Hz chirps in turn; receive decodes Golay words internally.")

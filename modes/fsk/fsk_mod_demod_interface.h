/*
 * Lists the FSK object and its three integer settings as rows for a macro X given by the user,
 * which decides what each becomes.
 */
#pragma once
/* The defaults in the texts are copies of the initialisers in fskModDemod, so a change there, say
   of baud 300, needs the same change here. */
#define VC_CLASS_fskModDemod(X)                                                                                  \
    X(object, fskModDemod, global,                                                                               \
      "FSK placeholder: stores its settings only; receive gives silence, transmit nothing.")                     \
    X(property, fskModDemod, f0, int,                                                                            \
      "Hz, space tone, stored only (default 1500).")                                                             \
    X(property, fskModDemod, f1, int,                                                                            \
      "Hz, mark tone, stored only (default 1800).")                                                              \
    X(property, fskModDemod, baud, int,                                                                          \
      "Symbols per second, stored only (default 300).")

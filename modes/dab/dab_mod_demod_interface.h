/*
 * Lists the DAB test bench for macro expansion: a single object entry, without properties, events
 * or methods.
 */
#pragma once
#define VC_CLASS_DABModDemod(X)                                                                                    \
    X(object, DABModDemod, global,                                                                                 \
      "DAB mode-I sync test bench at 2.048 MHz: finds the phase reference in its own test frame, prints peaks.")

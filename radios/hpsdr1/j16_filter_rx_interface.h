/*
 * Describes one receive-code row to whoever expands the macro with its own X.
 */
#pragma once
/* Setting bands does not move a row to another mask. A combination that is not needed still has to
   keep its row, or the rows after it would serve the wrong masks. */
#define VC_CLASS_J16FilterRx(X)                                                                           \
    X(object, J16FilterRx, global,                                                                        \
      "A receive code of a J16Filter; the row at position m serves the band mask m.")                    \
    X(property, J16FilterRx, bands, int, "The band combination the row describes; not read by the radio.") \
    X(property, J16FilterRx, rx, int, "Filter-board output code while receiving in that combination (default 0).")

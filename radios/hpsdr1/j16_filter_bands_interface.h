/*
 * Describes one band row to whoever expands the macro with its own X.
 */
#pragma once
/* Since the position is the bit number, inserting or moving a band changes the meaning of every
   mask that contains a later band, and the FilterRx rows must be rearranged to match. */
#define VC_CLASS_J16FilterBands(X)                                                                         \
    X(object, J16FilterBands, global,                                                                      \
      "A band of a J16Filter; its position in FilterBands is its bit in the receive mask.")               \
    X(property, J16FilterBands, maxfrequency, int, "Hz, the highest frequency in the band (default 0).") \
    X(property, J16FilterBands, tx, int, "Filter-board output code while transmitting in the band (default 0).")

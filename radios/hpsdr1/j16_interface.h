/*
 * Describes one row of the simple filter table to whoever expands the macro with its own X.
 */
#pragma once
/* The first match wins, so rows belong in ascending order: with 8000000 placed before 4000000, a
   receiver at 3500000 would get the 8 MHz row. */
#define VC_CLASS_J16(X)                                                                              \
    X(object, J16, global, "A row of the simple filter-board table; place it in HpsdrRadio's J16Set.") \
    X(property, J16, maxfrequency, int, "Hz, the highest frequency the row serves (default 0).")      \
    X(property, J16, rx, int, "Filter-board output code (7 bits) while receiving (default 0).")       \
    X(property, J16, tx, int, "Filter-board output code (7 bits) while transmitting (default 0).")

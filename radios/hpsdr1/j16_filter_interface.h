/*
 * Describes the two lists of the banded filter description, which only work as a pair.
 */
#pragma once
/* FilterRx is indexed by mask, so three bands need eight rows, masks 0 to 7. Receivers in bands 0
   and 2 give mask 1 + 4 = 5 and take the sixth row. */
#define VC_CLASS_J16Filter(X)                                                                              \
    X(object, J16Filter, global, "Banded filter-board description; set it as HpsdrRadio's FilterSet.")   \
    X(collection, J16Filter, FilterBands, J16FilterBands,                                                  \
      "The bands, lowest match first; a row's position is its band number (bit of the receive mask).")     \
    X(collection, J16Filter, FilterRx, J16FilterRx,                                                        \
      "Receive codes by band mask: row m serves receivers occupying the bands of mask m; beyond the list 0.")

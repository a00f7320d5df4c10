/*
 * Rows describing the item for a macro passed in as X. The first argument of a row gives its kind;
 * property rows add a member name, a type and a text after the class.
 */
#pragma once
#define VC_CLASS_ValueLabelItem(X)                                                                  \
    X(object, ValueLabelItem, global,                                                               \
      "A list item: a number and the text shown for it (sample rates, devices, modes).")            \
    X(property, ValueLabelItem, Value, int,                                                         \
      "The item's number as its list defines it: a device id, a sample rate in Hz, a mode number.") \
    X(property, ValueLabelItem, Label, string,                                                      \
      "The text the front end shows for the item.")

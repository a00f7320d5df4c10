#pragma once
// A list item: a number and the text shown for it.
#define VC_CLASS_ValueLabelItem(X)                \
    X(object, ValueLabelItem, global)             \
    X(property, ValueLabelItem, Value, int)       \
    X(property, ValueLabelItem, Label, string)

#pragma once
// A list item: a number and the text shown for it.
#define VC_HEADER_ValueLabelItem "frame/runtime/value_label_item.h"
#define VC_CLASS_ValueLabelItem(X)                \
    X(object, ValueLabelItem, global)             \
    X(property, ValueLabelItem, Value, int)       \
    X(property, ValueLabelItem, Label, string)

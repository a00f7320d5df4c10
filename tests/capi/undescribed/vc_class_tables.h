#pragma once
// Stands in for the build's list of interface tables when the header generator
// is built to be refused: each row but the method's fails in its own way.
#define VC_CLASS_undescribed(X)                                                \
    X(object, undescribed, global, "")                                         \
    X(property, undescribed, Level, float, "")                                 \
    X(callback, undescribed, Changed, intCallback, "Ends a comment */ early.") \
    X(method, undescribed, Reset, "Puts Level back.", int, how)
#define VC_CLASS_LIST(X) X(undescribed)

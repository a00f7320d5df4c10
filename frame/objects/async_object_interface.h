/*
 * Lists what asyncObject exports as rows handed to the macro X, so whoever supplies X decides what
 * a row becomes. The first word of a row is its kind. A method's arguments follow its description
 * as pairs of type word and name: Ping's int, value is one int32_t argument.
 */
#pragma once
#define VC_CLASS_asyncObject(X)                                                                                 \
    X(object, asyncObject, global,                                                                              \
      "Base of every engine object: its exports accept the handle of any object.")                              \
    X(method, asyncObject, Ping,                                                                                \
      "Barrier: Echo(value) arrives after every notice that the object's earlier requests queued.", int, value) \
    X(callback, asyncObject, Deleted, intCallback,                                                              \
      "From getUpdates, with 1, after the object was destroyed (its last handle or holder let go).")            \
    X(callback, asyncObject, Echo, intCallback,                                                                 \
      "From getUpdates: the value of each Ping.")

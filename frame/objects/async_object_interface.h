#pragma once
// The engine object base. Its exports accept the handle of every engine object.
#define VC_CLASS_asyncObject(X)                    \
    X(object, asyncObject, global)                 \
    X(method, asyncObject, Ping, int, value)       \
    X(callback, asyncObject, Deleted, intCallback) \
    X(callback, asyncObject, Echo, intCallback)

/*
 * Exports the plain controller as an X-macro list holding just the object entry.
 */
#pragma once
#define VC_CLASS_Controller(X)                                                                              \
    X(object, Controller, global,                                                                          \
      "Base of the discovery controllers; a plain one has no members and reports nothing.")

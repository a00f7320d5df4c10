/*
 * Lists the HF+ discovery controller's exported members as an X-macro: whoever expands it supplies
 * X, which receives the kind, class, name, types and help text of each entry. A line comment
 * inside the list would swallow the entries after it, because the backslashes join the lines
 * first.
 */
#pragma once
#define VC_CLASS_AirspyHFController(X)                                                                        \
    X(object, AirspyHFController, private,                                                                   \
      "Finds Airspy HF+ receivers through libairspyhf and reports each as AirspyHF~serial (decimal).")       \
    X(property, AirspyHFController, Enable, bool, "Stored only; Discover runs whatever it holds (default off).") \
    X(event, AirspyHFController, newRadio, string,                                                           \
      "From getUpdates, per device a Discover finds (at most 16): AirspyHF~serial, serial in decimal.")      \
    X(method, AirspyHFController, Discover,                                                                  \
      "Lists the devices now present, every time, on the controller's strand; returns at once.")

/*
 * Describes the controller as rows for a macro X that the includer supplies, each giving a kind,
 * the class and a help text. The rows mirror members of AirspyController, so a change there
 * belongs here too.
 */
#pragma once
/* X must accept rows of different length: property and event carry a type, object and method do
   not. */
#define VC_CLASS_AirspyController(X)                                                                          \
    X(object, AirspyController, private,                                                                     \
      "Finds Airspy receivers through libairspy and reports each as Airspy~serial (decimal).")               \
    X(property, AirspyController, Enable, bool, "Stored only; Discover runs whatever it holds (default off).") \
    X(event, AirspyController, newRadio, string,                                                             \
      "From getUpdates, per device a Discover finds (at most 16): Airspy~serial, serial in decimal.")        \
    X(method, AirspyController, Discover,                                                                    \
      "Lists the devices now present, every time, on the controller's strand; returns at once.")

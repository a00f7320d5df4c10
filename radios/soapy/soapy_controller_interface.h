/*
 * Describes the controller's exported object as a table of X rows, which the including code
 * expands by defining X. A row starts with its kind, and the kind decides the rest: property and
 * event rows carry a value type, object and method rows do not, so X must accept both four and
 * five arguments.
 */
#pragma once
/* Each row but the last needs its trailing backslash, and a line comment inside would swallow the
   rows after it. */
#define VC_CLASS_SoapyController(X)                                                                           \
    X(object, SoapyController, private,                                                                      \
      "Finds SoapySDR devices (libSoapySDR.so.0.8, opened at run time) and reports each as driver~label~serial.") \
    X(property, SoapyController, Enable, bool, "Stored only; Discover runs whatever it holds (default off).") \
    X(event, SoapyController, newRadio, string,                                                              \
      "From getUpdates, per device a Discover finds: driver~label~serial (the URI when there is no serial).")  \
    X(property, SoapyController, SoapyArgs, string, "Stored only; discovery enumerates with no arguments.")   \
    X(property, SoapyController, UseAirspyHF, bool,                                                          \
      "Load the airspyhf module (needs UseAirspy too) and report its devices (default off).")                \
    X(property, SoapyController, UseAirspy, bool, "Load the airspy module and report its devices (default off).") \
    X(property, SoapyController, UseRTL, bool, "Load the rtlsdr module and report its devices (default off).")   \
    X(method, SoapyController, Discover,                                                                     \
      "Lists the devices now present, every time, on the controller's strand; returns at once.")

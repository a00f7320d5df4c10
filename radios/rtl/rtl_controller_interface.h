/*
 * Describes one class as an X-macro list: whoever expands it passes X and receives each row as a
 * kind, the class name and that member's details.
 */
#pragma once
/* Object and method rows carry four arguments, property and event rows five, so X has to accept a
   varying count or dispatch on the first argument. */
#define VC_CLASS_RTLController(X)                                                                              \
    X(object, RTLController, private,                                                                         \
      "Finds RTL-SDR dongles (librtlsdr.so.0, opened at run time) and reports each as RTL~serial.")           \
    X(property, RTLController, Enable, bool, "Stored only; Discover runs whatever it holds (default off).")  \
    X(event, RTLController, newRadio, string,                                                                 \
      "From getUpdates, per dongle a Discover finds, in the library's order: RTL~ and its USB serial.")        \
    X(method, RTLController, Discover,                                                                        \
      "Lists the dongles now attached, every time, on the controller's strand; returns at once.")

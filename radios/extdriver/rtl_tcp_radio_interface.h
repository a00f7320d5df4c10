/*
 * Lists the radio's object entry and its eight properties as calls of a macro the user passes in,
 * so one list can serve several expansions. Nothing is generated until VC_CLASS_RTLTCPRadio is
 * given such a macro. The property names are those of the asyncProperty members of RTLTCPRadio and
 * have to change together with them.
 */
#pragma once
/* The object row passes four arguments and each property row five, so X has to accept both counts.
   The first argument tells the rows apart. */
#define VC_CLASS_RTLTCPRadio(X)                                                                                 \
    X(object, RTLTCPRadio, private,                                                                            \
      "Receive-only radio fed by an external driver program through shared memory; set DriverExe and DriverKey.") \
    X(property, RTLTCPRadio, Host, string, "Stored only.")                                                     \
    X(property, RTLTCPRadio, Port, int, "Stored only.")                                                        \
    X(property, RTLTCPRadio, adcPeak, double,                                                                  \
      "Largest I sample of the last 200 ms as a fraction of full scale; published by the comms thread.")      \
    X(property, RTLTCPRadio, DriverExe, string,                                                                \
      "Absolute path of the driver program, started at Radio_start as: DriverExe Run DriverKey (no shell).")   \
    X(property, RTLTCPRadio, DriverKey, string,                                                                \
      "1-64 of A-Z a-z 0-9 _ -: names the shared memory and the queues shared with the driver.")               \
    X(property, RTLTCPRadio, ShowGui, bool, "Each change asks the driver to show its window (default on).")    \
    X(property, RTLTCPRadio, Pause, bool, "On pauses the driver's stream, off resumes it (default off).")       \
    X(property, RTLTCPRadio, DeviceSettings, string,                                                           \
      "Comma-separated settings (each up to 127 bytes) sent at start; the driver's own replace them at stop.")

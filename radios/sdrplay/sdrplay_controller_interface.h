/*
 * Describes the controller as rows for an X-macro, so that one list can be expanded in different
 * ways by passing different macros.
 */
#pragma once
/* X must cope with two argument counts: object and method rows pass four, property and event rows
   five, with the row's kind first. */
#define VC_CLASS_SDRPlayController(X)                                                                         \
    X(object, SDRPlayController, global,                                                                     \
      "Finds SDRplay RSP receivers through the SDRplay API (libsdrplay_api.so.3, opened at run time).")      \
    X(property, SDRPlayController, Enable, bool, "Stored only; Discover runs whatever it holds (default off).") \
    X(event, SDRPlayController, newRadio, string,                                                            \
      "From getUpdates, per device a Discover finds (at most 6): serial text, then -RSP1A, -RSPduo, ...")     \
    X(method, SDRPlayController, Discover,                                                                   \
      "Lists the devices now present, every time, on the global strand; returns at once.")

/*
 * Lists the bridge and its properties as rows for a macro X that the user of the table supplies,
 * so one list can be expanded in several ways.
 */
#pragma once
/* The defaults given in the texts repeat the initializers in MultiPskModDemod, such as 50001 for
   port, so a change to one needs the other. */
#define VC_CLASS_MultiPskModDemod(X)                                                                               \
    X(object, MultiPskModDemod, global,                                                                            \
      "MultiPSK bridge: the MultiPSK program drives the transceiver over TCP on 127.0.0.1 from port up.")         \
    X(property, MultiPskModDemod, connected, bool,                                                                 \
      "Published: a MultiPSK program is connected (default off).")                                                 \
    X(property, MultiPskModDemod, sending, bool,                                                                   \
      "Published: the program asked for receive IQ and frequency changes (default off).")                          \
    X(property, MultiPskModDemod, port, int,                                                                       \
      "First TCP port tried, 1..65535 (default 50001); published as the port listened on once attached.")

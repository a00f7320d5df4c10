/*
 * Describes WsProxyRadio and its two settable properties as rows for a caller-supplied macro X.
 * The int and string rows mirror the RemoteID and URI members of the class, which startRadio reads
 * when it creates a session.
 */
#pragma once
#define VC_CLASS_WsProxyRadio(X)                                                                                \
    X(object, WsProxyRadio, private,                                                                            \
      "Receive-only radio fed by a remote IQ server over a websocket; Radio_start connects, Radio_stop closes.") \
    X(property, WsProxyRadio, RemoteID, int,                                                                    \
      "Number of the remote receiver asked for at each connection and each added receiver (default 0).")        \
    X(property, WsProxyRadio, URI, string,                                                                      \
      "Server address, ws://host:port/path (port 80 when absent); read at the next Radio_start.")

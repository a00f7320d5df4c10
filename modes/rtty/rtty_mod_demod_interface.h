/*
 * Lists the published surface of RTTYModDemod as rows for a caller-supplied X. Text to send enters
 * through QueueText and comes back in sentChars as it is taken; received text arrives in newChars,
 * and newDebug carries the trace behind it.
 */
#pragma once
/* The object row has 4 arguments, event, property and callback rows 5, the method row 8. Every
   line but the last needs its trailing backslash, or the macro ends early. For QueueText, 14
   characters sent and base 10 mean that the first four characters of the new text are skipped as
   already sent. */
#define VC_CLASS_RTTYModDemod(X)                                                                                \
    X(object, RTTYModDemod, global,                                                                             \
      "RTTY 45.45 baud, 170 Hz shift: mark at rxFreq, space 170 Hz below; sends mark 2170 Hz, space 2000 Hz.")  \
    X(event, RTTYModDemod, sentChars, string,                                                                   \
      "getUpdates: each character as it is taken for sending; \"~\" ends the transmission and drops ptt.")      \
    X(event, RTTYModDemod, newChars, string,                                                                    \
      "getUpdates: the characters decoded from one receive block.")                                             \
    X(property, RTTYModDemod, dbg1, float,                                                                      \
      "Stored only: the engine never reads it (default 0).")                                                    \
    X(property, RTTYModDemod, dbg2, float,                                                                      \
      "Stored only: the engine never reads it (default 0).")                                                    \
    X(callback, RTTYModDemod, newDebug, spectrumCallback,                                                       \
      "getUpdates: 1024 trace values, |space| - |mark| every 256 input samples (positive on space); 0, 0, 0.")  \
    X(method, RTTYModDemod, QueueText,                                                                          \
      "Replaces the unsent text by text from index (sent count - base); 1023 wait at most (logged).",           \
      string, text, int, base)

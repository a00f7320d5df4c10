/*
 * Lists the published surface of PskModDemod as one macro that hands each row to a caller-supplied
 * X, so one list can drive different expansions. A client picks a detector through
 * primaryDetector, which sets mode along with it, and reads that detector's text from newChars. In
 * the other direction QueueText supplies text, and sentChars shows how far sending has got.
 */
#pragma once
/* X must accept rows of different lengths: 4 arguments for the object, 5 for a property,
   collection or event, 8 for the method, whose parameters follow the description as type and name
   pairs. With 14 characters sent and base 10, QueueText goes on from index 4 of the new text. */
#define VC_CLASS_PskModDemod(X)                                                                                     \
    X(object, PskModDemod, global,                                                                                  \
      "PSK31/63/125 and QPSK: 66 detectors watch the passband; the primary one's text and variant are the mode's.") \
    X(property, PskModDemod, sigLevel, int,                                                                         \
      "Stored only: the engine never reads it (default 0).")                                                        \
    X(property, PskModDemod, primaryDetector, int,                                                                  \
      "Index into dets (default 60); its variant becomes mode; an index naming no detector is refused (logged).")   \
    X(collection, PskModDemod, Modes, ValueLabelItem,                                                               \
      "The six variants (Value the mode code, Label its name): PSK31 0, PSK63 8, PSK125 16, QPSK31 1, 9, 17.")      \
    X(property, PskModDemod, mode, int,                                                                             \
      "Variant code 0, 1, 8, 9, 16 or 17 (default 0, PSK31); published; others are refused with a log line.")      \
    X(event, PskModDemod, newChars, string,                                                                         \
      "getUpdates: the primary detector's text from one 64 ms block, at most 10 characters.")                       \
    X(collection, PskModDemod, dets, PskDetector,                                                                   \
      "The 66 detectors: PSK31 at 100..3000 Hz (0-29), PSK63 (30-59), then at rxFreq each variant (60-65).")        \
    X(event, PskModDemod, sentChars, string,                                                                        \
      "getUpdates: each character as it is taken for sending; \"~\" ends the transmission and drops ptt.")          \
    X(method, PskModDemod, QueueText,                                                                               \
      "Replaces the unsent text by text from index (sent count - base); 1023 wait at most (logged).",               \
      string, text, int, base)

/*
 * Lists the keyboard picture mode's members as rows handed to a macro X, so one list can serve
 * whatever expansion the includer passes in.
 */
#pragma once
/* With the default step of 30 the eighth row lies at 1300 - 7 * 30 = 1090 Hz. A base of 5 after 8
   sent characters starts at text[3]. */
#define VC_CLASS_hellschreiberModDemod(X)                                                                       \
    X(object, hellschreiberModDemod, global,                                                                    \
      "Hellschreiber-style text pictures: each pixel of a column its own tone; receive is the audio unchanged.") \
    X(event, hellschreiberModDemod, sentChars, string,                                                          \
      "getUpdates: each character as it is taken for sending; \"~\" ends the transmission and drops ptt.")      \
    X(property, hellschreiberModDemod, frequencyStep, double,                                                   \
      "Hz between the rows' tones, the top row at 1300 Hz; elements last 48000/step + 1 samples (default 30).") \
    X(method, hellschreiberModDemod, QueueText,                                                                 \
      "Replaces the unsent text by text from index (sent count - base); 1023 wait at most (logged).",           \
      string, text, int, base)

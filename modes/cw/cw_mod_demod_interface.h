/*
 * Supplies the description of cwModDemod as data: a list that calls the macro X once per entry and
 * generates nothing until an including file passes in its own X. Entries carry a kind, the class,
 * a name, types and a help text, so one list can serve several expansions. The names match public
 * members of cwModDemod, so a member renamed there has to be renamed here as well.
 */
#pragma once
/* X has to be variadic, because the argument count follows the kind: 4 for the object, 5 for a
   property, event or callback, and for a method 4 plus a type and a name per parameter, so KeyDown
   passes 6 and QueueText 8. The backslashes make the list one logical line; a line comment between
   entries would cut it or swallow what follows. For QueueText, 12 characters sent and a base of 10
   keep the text from index 2 on. A refused freq, wpm or sidetoneVolume is followed by an
   announcement of the last good value, so a listener sees its set undone. */
#define VC_CLASS_cwModDemod(X)                                                                                   \
    X(object, cwModDemod, global,                                                                                \
      "Morse: decodes the carrier at the tuned frequency, keys queued text or a straight key with soft edges.")  \
    X(property, cwModDemod, freq, double,                                                                        \
      "Hz, receive tone and sidetone pitch, 0-24000 (default 650); other values refused (logged).")              \
    X(property, cwModDemod, wpm, double,                                                                         \
      "Keyer speed, words per minute (default 20); not finite, <= 0 or above 57600 is refused (logged).")        \
    X(property, cwModDemod, swHangTime, int,                                                                     \
      "ms of nothing to send before the keyer drops ptt, unless the radio holds ptt (default 200).")             \
    X(property, cwModDemod, sidetoneVolume, double,                                                              \
      "Sidetone level, linear (default 1); a value that is not finite is refused (logged).")                     \
    X(property, cwModDemod, rxwpm, double,                                                                       \
      "Published after each receive block: the received speed in words per minute (default 20).")               \
    X(event, cwModDemod, sentChars, string,                                                                      \
      "getUpdates: each character as it is taken for keying; CR, LF and ` drop ptt and key a space.")            \
    X(property, cwModDemod, dbg1, double,                                                                        \
      "Stored only: the engine never reads it (default 0).")                                                     \
    X(property, cwModDemod, dbg2, double,                                                                        \
      "Stored only: the engine never reads it (default 0).")                                                     \
    X(callback, cwModDemod, newDebug, spectrumCallback,                                                          \
      "Stored only: the engine never calls it.")                                                                 \
    X(event, cwModDemod, newChars, string,                                                                       \
      "getUpdates: each decoded character alone, and one space at a word gap.")                                  \
    X(method, cwModDemod, KeyDown,                                                                               \
      "Straight key down: sidetone on, raises ptt when it is off; the argument is not read.",                    \
      int64, time)                                                                                               \
    X(method, cwModDemod, KeyUp,                                                                                 \
      "Straight key up: a 256-sample falling edge, sidetone off; ptt stays; the argument is not read.",          \
      int64, time)                                                                                               \
    X(method, cwModDemod, QueueText,                                                                             \
      "Replaces the unsent text by text from index (sent count - base); raises ptt when it appended.",           \
      string, text, int, base)

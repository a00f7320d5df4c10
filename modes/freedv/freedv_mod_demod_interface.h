/*
 * Describes the FreeDV mode's object, its collection of modes and its properties as one list that
 * can be expanded for different purposes. The macro produces nothing by itself: its user passes an
 * X that turns each row into code.
 */
#pragma once
/* The object row has four arguments and the others five, so X must be variadic. The defaults named
   in the texts repeat the initialisers in FreeDVModDemod and must be changed with them. */
#define VC_CLASS_FreeDVModDemod(X)                                                                                 \
    X(object, FreeDVModDemod, global,                                                                              \
      "FreeDV digital voice over codec2 opened at run time; without libcodec2.so.1.0 no modes and silence.")      \
    X(collection, FreeDVModDemod, Modes, ValueLabelItem,                                                           \
      "The modes the loaded codec2 opens (Value the codec2 number, Label e.g. \"700D\"); empty without it.")      \
    X(property, FreeDVModDemod, Mode, int,                                                                         \
      "codec2 mode number (default 7, 700D); a change reopens the modem; one not in Modes is refused (logged).")   \
    X(property, FreeDVModDemod, Squelch, float,                                                                    \
      "Stored only: the engine never reads it (default 0).")                                                       \
    X(property, FreeDVModDemod, SquelchEnabled, bool,                                                              \
      "Stored only: the engine never reads it (default off).")                                                     \
    X(property, FreeDVModDemod, compression, double,                                                               \
      "Linear microphone gain: speech = filtered microphone x compression x 32000, saturated (default 1).")

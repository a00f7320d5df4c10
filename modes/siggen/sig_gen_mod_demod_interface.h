/*
 * Describes the signal generator's class and its properties as a list of rows, which whoever
 * expands it turns into code by passing a macro X.
 */
#pragma once
/* X must accept four arguments for the object row and five for a property row. Line joining comes
   before comment removal, so a line comment inside the list would swallow the rows after it. */
#define VC_CLASS_sigGenModDemod(X)                                                                               \
    X(object, sigGenModDemod, global,                                                                            \
      "Signal generator: transmits a carrier of ampl1 plus a tone of ampl2 at freq2; receive is the real part.") \
    X(property, sigGenModDemod, ampl1, double,                                                                   \
      "Linear, carrier amplitude on the real axis (default 1).")                                                 \
    X(property, sigGenModDemod, ampl2, double,                                                                   \
      "Linear, amplitude of the tone (default 0).")                                                              \
    X(property, sigGenModDemod, freq2, double,                                                                   \
      "Hz, the tone's offset from the carrier, negative below it (default 200).")

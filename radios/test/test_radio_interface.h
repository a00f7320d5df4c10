/*
 * Describes TestRadio as one row for a caller-supplied macro X, giving its kind, name and help
 * text.
 */
#pragma once
#define VC_CLASS_TestRadio(X)                                                                                   \
    X(object, TestRadio, private,                                                                               \
      "Loop-back radio without hardware: silence into receiver 0 at 48 kHz, or while ptt the transmitted IQ.")

#pragma once
/* A text handed to a front-end callback by value, in the layout the original
   interface's string object had: up to 15 bytes inline with their zero byte
   (capacity 15), a longer text by address in bytes 0-7 (capacity above 15).
   Either way the text is the engine's and valid only during the call. The
   generated header declares the same struct under the same guard. */
#include <stdint.h>

#ifndef VC_TEXT_RECORD_DEFINED
#define VC_TEXT_RECORD_DEFINED
typedef struct vc_textRecord {
    union {
        char inlineText[16];
        const char* address;
    } text;
    uint32_t length;
    uint32_t capacity;
} vc_textRecord;
#endif

#pragma once
// The functions of the C interface that belong to no class, as the header
// generator declares them: result type, name, parameters, one line of comment.
// Their definitions are written by hand (frame_exports.cpp, array_exports.cpp,
// fft_exports.cpp, crc_exports.cpp, ft8_exports.cpp, audio_exports.cpp); a test holds the
// library's exports against this list.
#define VC_FREE_FUNCTIONS(X)                                                                                 \
    X(void, init, (const char* logPath, int32_t level),                                                      \
      "Call once, first: opens the log at logPath (level 1 logs progress and errors, any other errors only).") \
    X(void, getUpdates, (void), "Runs every waiting property, event and list notice on the calling thread.")  \
    X(void, getRenderUpdates, (void), "Runs every waiting spectrum, IQ and audio notice on the calling thread.") \
    X(arrayHandle*, complexArray_create, (int32_t n), "n complex samples (float pairs, real part first).")   \
    X(arrayHandle*, floatArray_create, (int32_t n), "n float samples.")                                       \
    X(arrayHandle*, doubleArray_create, (int32_t n), "n double samples.")                                     \
    X(void*, complexArray_data, (arrayHandle* array), "Address of element 0; null for an empty array.")      \
    X(void*, floatArray_data, (arrayHandle* array), "Address of element 0; null for an empty array.")        \
    X(void*, doubleArray_data, (arrayHandle* array), "Address of element 0; null for an empty array.")       \
    X(uint32_t, complexArray_size, (arrayHandle* array), "Element count.")                                   \
    X(uint32_t, floatArray_size, (arrayHandle* array), "Element count.")                                     \
    X(uint32_t, doubleArray_size, (arrayHandle* array), "Element count.")                                    \
    X(void, complexArray_delete, (arrayHandle* array), "Frees the handle; samples the engine still uses stay.") \
    X(void, floatArray_delete, (arrayHandle* array), "Frees the handle; samples the engine still uses stay.")   \
    X(void, doubleArray_delete, (arrayHandle* array), "Frees the handle; samples the engine still uses stay.")  \
    X(void*, mem_malloc, (uint32_t bytes), "A block aligned to 32 bytes, or null.")                           \
    X(void, mem_free, (void* block), "Frees a block of mem_malloc; null does nothing.")                       \
    X(void*, mem_memcpy, (void* destination, const void* source, uint32_t bytes), "Copies bytes; returns destination.") \
    X(void, fft_Fwd, (arrayHandle* in, arrayHandle* out), "Unscaled forward FFT of the complex array in into out.") \
    X(void, fft_FwdR, (arrayHandle* in, arrayHandle* out), "FFT of N real samples into N/2 packed complex values.") \
    X(void, fft_Rev, (arrayHandle* in, arrayHandle* out), "Unscaled inverse FFT of the complex array in into out.") \
    X(uint16_t, crc12, (const uint8_t* data, int32_t length),                                                 \
      "Augmented CRC-12 (polynomial 0xC06, remainder 0) of the bytes, zero augmentation included by the caller.") \
    X(bool, crc12_check, (const uint8_t* data, int32_t length), "True when crc12 of the bytes is 0.")         \
    X(int32_t, ft8decode, (const char* path, DecodedMessage* results, int32_t unused, int32_t type),          \
      "Decodes a 16-bit mono WAV period (type 8 FT8, 10 JS8, else FT4) into 50 records; count or -1.")         \
    X(void, closeAudio, (void), "Closes every audio stream and the sound system.")

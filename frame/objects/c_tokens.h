#pragma once
// The type words of the interface tables and what each one is in C. The same
// macros spell an export's parameters where the export is defined and where the
// header generator prints its declaration, so the two cannot drift apart.
//
// Pure preprocessor: the header generator includes this without the engine.

// Parameter types at the interface.
#define VC_CTYPE_int int32_t
#define VC_CTYPE_uint32 uint32_t
// The front end passes a bool in a 32-bit slot; only the low byte counts.
#define VC_CTYPE_bool int32_t
#define VC_CTYPE_float float
#define VC_CTYPE_double double
#define VC_CTYPE_int64 int64_t
#define VC_CTYPE_uint64 uint64_t
#define VC_CTYPE_string const char*
#define VC_CTYPE_handle objectHandle*
#define VC_CTYPE_array arrayHandle*
#define VC_CTYPE_textRecord vc_textRecord

// The callback a property of each value type reports through.
#define VC_CALLBACK_int vc_intCallback
#define VC_CALLBACK_bool vc_boolCallback
#define VC_CALLBACK_float vc_floatCallback
#define VC_CALLBACK_double vc_doubleCallback
#define VC_CALLBACK_int64 vc_int64Callback
#define VC_CALLBACK_uint64 vc_uint64Callback
#define VC_CALLBACK_string vc_stringCallback

#define VC_STR(x) VC_STR_(x)
#define VC_STR_(x) #x
#define VC_CAT(a, b) VC_CAT_(a, b)
#define VC_CAT_(a, b) a##b

// Number of arguments, 0 to 12.
#define VC_COUNT(...) VC_COUNT_(__VA_ARGS__ __VA_OPT__(, ) 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define VC_COUNT_(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, n, ...) n

// VC_PAIRS(M, t1, n1, t2, n2, ...) expands to M(t1, n1) M(t2, n2) ...: argument
// lists are written in the tables as type word, name, type word, name.
#define VC_PAIRS(M, ...) VC_CAT(VC_PAIRS_, VC_COUNT(__VA_ARGS__))(M __VA_OPT__(, ) __VA_ARGS__)
#define VC_PAIRS_0(M)
#define VC_PAIRS_2(M, t, n) M(t, n)
#define VC_PAIRS_4(M, t, n, ...) M(t, n) VC_PAIRS_2(M, __VA_ARGS__)
#define VC_PAIRS_6(M, t, n, ...) M(t, n) VC_PAIRS_4(M, __VA_ARGS__)
#define VC_PAIRS_8(M, t, n, ...) M(t, n) VC_PAIRS_6(M, __VA_ARGS__)
#define VC_PAIRS_10(M, t, n, ...) M(t, n) VC_PAIRS_8(M, __VA_ARGS__)
#define VC_PAIRS_12(M, t, n, ...) M(t, n) VC_PAIRS_10(M, __VA_ARGS__)

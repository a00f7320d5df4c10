#pragma once
// Marks a function as part of the C interface of the shared library. Everything
// else is hidden, and the library binds its own calls to itself (-Bsymbolic), so
// an export named `init` or `crc12` elsewhere in the process cannot interpose.
#define VC_API extern "C" __attribute__((visibility("default")))

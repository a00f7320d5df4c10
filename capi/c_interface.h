#pragma once
// The generated public header as the engine's own export units see it. Each unit
// that defines exports includes it, so the compiler holds every definition
// against its published declaration. The engine brings its own handle types.
#include "frame/objects/callbacks.h"
#include "frame/objects/object_handle.h"

using arrayHandle = ::vc::arrayHandle;
#define VC_HANDLE_TYPES_DEFINED
#include "velkocore.h"

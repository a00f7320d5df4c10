#pragma once
// The handle cell lives with the object model; this name is kept for the export units.
#include "frame/objects/object_handle.h"

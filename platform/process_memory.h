#pragma once
// How much memory the process really holds, as the host accounts it.
#include <cstddef>

namespace vc::platform {

// Resident anonymous memory of this process in bytes (heap, thread stacks and
// private mappings that have been touched); 0 when the host does not tell.
std::size_t residentAnonymousBytes() noexcept;

} // namespace vc::platform

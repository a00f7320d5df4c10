#pragma once
// The text a SoapyRadio sends through settingAdded for one device setting:
// index, description, key, name, type word, units, default, range maximum,
// minimum and step ("%f"), the option count, then each option's value and
// display name (the value again when it has none); every field ends with "~".
// Pure; any thread.
#include <SoapySDR/Types.h>

#include <string>

namespace vc {

std::string settingRecord(std::size_t index, const SoapySDRArgInfo& info);

} // namespace vc

#pragma once
// The two Airspy libraries as fakes over fakeLibrary, each with a table of its
// C functions for the controllers and radios. libairspy's transfers carry 65536
// float IQ pairs (its 262144-byte buffer of 12-bit samples halved by its
// real-to-IQ step), (c - 2048) / 2048 from 12-bit codes c; libairspyhf's carry
// 2048 complex floats, c / 32768 from int16 codes.
#include "fake_library.h"
#include "radios/airspy/airspy_api.h"
#include "radios/airspy/airspyhf_api.h"

namespace vc::test {

fakeLibrary& fakeAirspy();
fakeLibrary& fakeAirspyHf();

// Tables whose entries reach the fakes.
AirspyApi fakeAirspyApi();
AirspyHfApi fakeAirspyHfApi();

} // namespace vc::test

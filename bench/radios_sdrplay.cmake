# SoapySDR's CS16 converter is timed beside the SDRplay converter: only the
# benchmark links the library.
find_library(VC_BENCH_SOAPYSDR NAMES libSoapySDR.so.0.8 SoapySDR)
if(VC_BENCH_SOAPYSDR AND TARGET radios_sdrplay_bench)
  target_link_libraries(radios_sdrplay_bench PRIVATE ${VC_BENCH_SOAPYSDR})
endif()

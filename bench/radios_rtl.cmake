# SoapySDR's CU8 converter is timed beside the RTL radio's: only the benchmark links the library.
find_library(VC_BENCH_SOAPYSDR NAMES libSoapySDR.so.0.8 SoapySDR)
if(VC_BENCH_SOAPYSDR AND TARGET radios_rtl_bench)
  target_link_libraries(radios_rtl_bench PRIVATE ${VC_BENCH_SOAPYSDR})
endif()

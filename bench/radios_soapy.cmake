# The converter benchmark times SoapySDR's own converters beside the radio's:
# only the benchmark links the library.
find_library(VC_BENCH_SOAPYSDR NAMES libSoapySDR.so.0.8 SoapySDR)
if(VC_BENCH_SOAPYSDR AND TARGET radios_soapy_bench)
  target_link_libraries(radios_soapy_bench PRIVATE ${VC_BENCH_SOAPYSDR})
endif()

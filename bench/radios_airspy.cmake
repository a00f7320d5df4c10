# The converter benchmark times SoapySDR's own CF32 converter beside the Airspy
# radios': only the benchmark links that library.
find_library(VC_BENCH_SOAPYSDR NAMES libSoapySDR.so.0.8 SoapySDR)
if(VC_BENCH_SOAPYSDR AND TARGET radios_airspy_bench)
  target_link_libraries(radios_airspy_bench PRIVATE ${VC_BENCH_SOAPYSDR})
endif()

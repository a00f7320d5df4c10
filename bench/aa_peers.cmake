# Peers the benchmarks measure the engine against. They are found here, as
# imported targets, and only benchmark executables link them: the engine itself
# never depends on FFTW or liquid-dsp. The file name sorts before every other
# bench/*.cmake so the targets exist when those files link them.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VC_FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
add_library(peer_fftw3f INTERFACE IMPORTED)
target_link_libraries(peer_fftw3f INTERFACE PkgConfig::VC_FFTW3F)

find_library(VC_LIQUID_LIBRARY liquid REQUIRED)
find_path(VC_LIQUID_INCLUDE_DIR liquid/liquid.h REQUIRED)
add_library(peer_liquid INTERFACE IMPORTED)
target_link_libraries(peer_liquid INTERFACE ${VC_LIQUID_LIBRARY})
target_include_directories(peer_liquid INTERFACE ${VC_LIQUID_INCLUDE_DIR})

target_link_libraries(dsp_fft_bench PRIVATE peer_fftw3f)

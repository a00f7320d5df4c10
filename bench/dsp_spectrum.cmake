# The display spectrum is measured beside FFTW doing the same transforms.
target_link_libraries(dsp_spectrum_bench PRIVATE peer_fftw3f)

# The real FT8 recordings the decoder is held against (22 periods with the
# messages a reference decoder found in each); the test skips visibly without them.
set(VC_FT8_RECORDINGS "${PROJECT_SOURCE_DIR}/../shared/ft8" CACHE PATH "Folder of FT8 recordings (.wav with .txt)")
if(TARGET modes_ft8_recordings_test)
  target_compile_definitions(modes_ft8_recordings_test PRIVATE VC_FT8_RECORDINGS="${VC_FT8_RECORDINGS}")
endif()

# The FT8 decoder benchmark reads the real recordings the tests use.
set(VC_FT8_RECORDINGS "${PROJECT_SOURCE_DIR}/../shared/ft8" CACHE PATH "Folder of FT8 recordings (.wav with .txt)")
target_compile_definitions(modes_ft8_bench PRIVATE VC_FT8_RECORDINGS="${VC_FT8_RECORDINGS}")

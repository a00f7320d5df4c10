# The published mode-I phase reference parameters the DAB tests read on their own;
# the table test skips visibly without them.
set(VC_DAB_PRS_TABLE "${PROJECT_SOURCE_DIR}/../shared/tables/dab-prs-mode1.txt" CACHE FILEPATH "DAB mode-I phase reference table")
if(TARGET modes_dab_dab_sync_test)
  target_compile_definitions(modes_dab_dab_sync_test PRIVATE VC_DAB_PRS_TABLE="${VC_DAB_PRS_TABLE}")
endif()

# Writes the linker version script of the shared library: exactly the C functions
# that the C-interface objects define, everything else local. Header-only
# dependencies mark some of their own symbols visible; this keeps them out.
# Called with -DNM=... -DOUT=... -DOBJECTS=a.o|b.o [-DSANITIZE=address|thread]
string(REPLACE "|" ";" objects "${OBJECTS}")
set(names)
foreach(object IN LISTS objects)
  execute_process(COMMAND ${NM} --defined-only --extern-only ${object} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${object}")
  endif()
  string(REGEX MATCHALL "[0-9a-f]+ T [A-Za-z][A-Za-z0-9_]*" found "${listing}")
  foreach(line IN LISTS found)
    string(REGEX REPLACE "^[0-9a-f]+ T " "" name "${line}")
    list(APPEND names ${name})
  endforeach()
endforeach()
# A sanitizer build also exports the runtimes' suppression hooks, so that the
# runtime finds the engine's lists when the engine is loaded as a library.
if(SANITIZE)
  list(APPEND names __lsan_default_suppressions __tsan_default_suppressions)
endif()
list(REMOVE_DUPLICATES names)
list(SORT names)
list(JOIN names ";\n    " body)
file(WRITE ${OUT}.tmp "{\n  global:\n    ${body};\n  local: *;\n};\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)

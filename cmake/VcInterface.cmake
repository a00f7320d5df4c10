# The C interface is made from one table per exported class. A table sits beside
# its class: `foo_interface.h` next to `foo.h`, defining VC_CLASS_<Class>(X). This
# module finds the tables below the engine's folders and writes, under
# ${VC_GENERATED_DIR}:
#   vc_class_tables.h   every table and VC_CLASS_LIST(X), one X(Class) per table
#   vc_class_headers.h  the tables and every class's own header (for code that
#                       walks all tables over the real classes: the wiring test)
#   exports/<Class>_exports.cpp  the export unit of each class
# and sets VC_EXPORT_UNITS to the export units. Adding a class is one folder: its
# code, its interface table, its tests; the globs re-run the configure step.
set(VC_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)

function(vc_write_if_changed path text)
  file(WRITE ${path}.tmp "${text}")
  file(COPY_FILE ${path}.tmp ${path} ONLY_IF_DIFFERENT)
  file(REMOVE ${path}.tmp)
endfunction()

set(tables_text "#pragma once\n")
set(headers_text "#pragma once\n#include \"vc_class_tables.h\"\n")
set(list_text "#define VC_CLASS_LIST(X)")
set(VC_EXPORT_UNITS)
set(VC_CLASS_TABLES)
foreach(layer IN ITEMS frame dsp core radios modes)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${layer}/*_interface.h)
  list(SORT found)
  list(APPEND VC_CLASS_TABLES ${found})
endforeach()
foreach(table IN LISTS VC_CLASS_TABLES)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${table})
  file(STRINGS ${table} define REGEX "^#define VC_CLASS_[A-Za-z0-9_]+\\(X\\)")
  list(LENGTH define count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${rel}: an interface table defines exactly one VC_CLASS_<Class>(X)")
  endif()
  string(REGEX REPLACE "^#define VC_CLASS_([A-Za-z0-9_]+)\\(X\\).*" "\\1" class "${define}")
  string(REGEX REPLACE "_interface\\.h$" ".h" class_header ${rel})
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${class_header})
    message(FATAL_ERROR "${rel}: the table of ${class} sits beside its class, but ${class_header} is missing")
  endif()
  string(APPEND tables_text "#include \"${rel}\"\n")
  string(APPEND headers_text "#include \"${class_header}\"\n")
  string(APPEND list_text " X(${class})")
  set(unit ${VC_GENERATED_DIR}/exports/${class}_exports.cpp)
  vc_write_if_changed(${unit} "// The C interface of ${class}, made from ${rel}.
#include \"${rel}\"
#include \"${class_header}\"
#include \"capi/define_exports.h\"

VC_DEFINE_EXPORTS(${class})
")
  list(APPEND VC_EXPORT_UNITS ${unit})
endforeach()
vc_write_if_changed(${VC_GENERATED_DIR}/vc_class_tables.h "${tables_text}${list_text}\n")
vc_write_if_changed(${VC_GENERATED_DIR}/vc_class_headers.h "${headers_text}")

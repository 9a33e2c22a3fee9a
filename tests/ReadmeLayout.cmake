# The README's layout table names every unit of the program, its tools and its helpers, so a
# reader finds where a thing lives: each source file's name (without its extension) must appear
# in the "## Layout" section as `Name` (or `Name.sh` for a script). The tests and benchmarks of a
# unit (...Test, ...Bench) and the fuzz targets (Fuzz…) mirror what they exercise and are left out.
#   cmake -DROOT=<source folder> -P ReadmeLayout.cmake
file(READ "${ROOT}/README.md" readme)
string(FIND "${readme}" "\n## Layout" from)
if(from EQUAL -1)
  message(FATAL_ERROR "README.md has no \"## Layout\" section")
endif()
string(SUBSTRING "${readme}" ${from} -1 layout)
string(SUBSTRING "${layout}" 1 -1 rest)
string(FIND "${rest}" "\n## " to)
string(SUBSTRING "${rest}" 0 ${to} layout)

file(GLOB sources RELATIVE "${ROOT}"
     "${ROOT}/engine/*.cpp" "${ROOT}/engine/*.h" "${ROOT}/files/*.cpp" "${ROOT}/files/*.h"
     "${ROOT}/controls/*.cpp" "${ROOT}/controls/*.h" "${ROOT}/windows/*.cpp" "${ROOT}/windows/*.h"
     "${ROOT}/app/*.cpp" "${ROOT}/tools/*.cpp" "${ROOT}/bench/*.cpp" "${ROOT}/bench/*.h"
     "${ROOT}/fuzz/*.cpp" "${ROOT}/fuzz/*.h" "${ROOT}/tests/app/*.cpp")
file(GLOB scripts RELATIVE "${ROOT}" "${ROOT}/scripts/*.sh" "${ROOT}/bench/*.sh")

set(missing "")
foreach(file IN LISTS sources)
  get_filename_component(unit "${file}" NAME_WE)
  if(unit MATCHES "^(ptv|u)[A-Za-z]+(Test|Bench)$" OR (unit MATCHES "^Fuzz[A-Z][a-z]+$" AND NOT unit STREQUAL "FuzzSupport"))
    continue()
  endif()
  string(FIND "${layout}" "`${unit}`" at)
  if(at EQUAL -1)
    list(APPEND missing "${file}")
  endif()
endforeach()
foreach(file IN LISTS scripts)
  get_filename_component(name "${file}" NAME)
  string(FIND "${layout}" "`${name}`" at)
  if(at EQUAL -1)
    list(APPEND missing "${file}")
  endif()
endforeach()
list(REMOVE_DUPLICATES missing)
if(missing)
  list(JOIN missing "\n  " shown)
  message(FATAL_ERROR "README.md's layout table does not name these units:\n  ${shown}")
endif()

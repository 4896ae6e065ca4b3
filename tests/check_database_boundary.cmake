# Only the database layer talks to an engine: no file outside src/database,
# and no header of its own (its headers are what the layers above include),
# may include SQLite's, libpq's or Qt SQL's headers. The engines' folders
# (src/database/sqlite, src/database/postgres) are private to the layer, their
# headers included. Run as a test:
#   cmake -DSOURCE_DIR=<repo>/src -P check_database_boundary.cmake
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.hpp" "${SOURCE_DIR}/*.cpp")
set(engine_include "#[ \t]*include[ \t]*[<\"](sqlite3\\.h|sqlite3ext\\.h|libpq-fe\\.h|libpq/[^>\"]*|postgres_ext\\.h|pg_config[a-z_]*\\.h|QSql[A-Za-z]*|QtSql/[^>\"]*|qsql[a-z]*\\.h)[>\"]")
set(offenders "")
foreach(file ${sources})
  if(file MATCHES "^database/([^/]*\\.cpp|(sqlite|postgres)/.*)$")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "${engine_include}")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    list(APPEND offenders "src/${file}: ${line}")
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "Engine headers outside the database layer's sources (use the operations of src/database):\n  ${text}")
endif()
list(LENGTH sources count)
message(STATUS "database boundary holds in ${count} files")

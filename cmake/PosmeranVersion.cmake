# The program's version information, as compile-time constants.
configure_file(${CMAKE_CURRENT_LIST_DIR}/Version.h.in
  ${CMAKE_BINARY_DIR}/generated/posmeran/Version.h @ONLY)
add_library(posmeran_version INTERFACE)
target_include_directories(posmeran_version INTERFACE ${CMAKE_BINARY_DIR}/generated)

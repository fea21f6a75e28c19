# Build settings shared by the host and the application library.
set(VEXA_DEFAULT_SERVER_HOST "lumora.local" CACHE STRING
  "Host of the default exam server address (served over HTTPS)")
set(VEXA_CLOUD_DOMAIN "pelagon.id" CACHE STRING
  "Domain of the cloud platform; the client refuses addresses under it")
set(VEXA_EXIT_CHORD_ARM_KEY "Q" CACHE STRING "Letter that arms the exit chord (with Control)")
set(VEXA_EXIT_CHORD_EXIT_KEY "X" CACHE STRING "Letter that completes the exit chord")
set(VEXA_CLOSE_APP_KEY "W" CACHE STRING "Letter of the close-app hot key")

foreach(_key VEXA_EXIT_CHORD_ARM_KEY VEXA_EXIT_CHORD_EXIT_KEY VEXA_CLOSE_APP_KEY)
  if(NOT "${${_key}}" MATCHES "^[A-Z]$")
    message(FATAL_ERROR "${_key} must be one upper-case letter A-Z, got '${${_key}}'")
  endif()
endforeach()

set(VEXA_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildSettings.h.in
  ${VEXA_GENERATED_DIR}/vexa/BuildSettings.h @ONLY)

add_library(vexa_build_settings INTERFACE)
target_include_directories(vexa_build_settings INTERFACE ${VEXA_GENERATED_DIR})

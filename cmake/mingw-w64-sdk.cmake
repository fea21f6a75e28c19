# Cross build of the whole client for 64-bit Windows with mingw-w64 (POSIX threads) against the
# libraries built by scripts/windows-sdk.sh. The SDK is taken from $VEXA_WINDOWS_SDK, else from
# build/windows-sdk in the source tree (the link the script leaves there).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER /usr/bin/${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER /usr/bin/${_mingw}-windres)
set(CMAKE_AR /usr/bin/${_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${_mingw}-gcc-ranlib-posix CACHE FILEPATH "")

if(DEFINED ENV{VEXA_WINDOWS_SDK} AND NOT "$ENV{VEXA_WINDOWS_SDK}" STREQUAL "")
  set(_sdk "$ENV{VEXA_WINDOWS_SDK}")
else()
  set(_sdk "${CMAKE_CURRENT_LIST_DIR}/../build/windows-sdk")
endif()
get_filename_component(VEXA_WINDOWS_SDK "${_sdk}" REALPATH)
if(NOT EXISTS "${VEXA_WINDOWS_SDK}/lib/cmake/Qt6/Qt6Config.cmake")
  message(FATAL_ERROR "No Windows SDK at ${_sdk}: build it with scripts/windows-sdk.sh "
                      "(or point VEXA_WINDOWS_SDK at one)")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw} ${VEXA_WINDOWS_SDK})
set(CMAKE_PREFIX_PATH ${VEXA_WINDOWS_SDK})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt's code generators (moc, uic, rcc) are the host's own, of the same Qt version.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# Test programs run under Wine (scripts/wine-run.sh prepares the prefix and the DLL path).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)

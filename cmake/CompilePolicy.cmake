# One INTERFACE target carries the compile policy; every target of ours links it.
add_library(vexa_policy INTERFACE)
target_compile_features(vexa_policy INTERFACE cxx_std_20)
target_compile_definitions(vexa_policy INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_KEYWORDS
  $<$<CONFIG:Debug>:VEXA_DEBUG_BUILD>)
if(MSVC)
  target_compile_options(vexa_policy INTERFACE /W4 /utf-8 /permissive- /Zc:__cplusplus
    $<$<BOOL:${VEXA_WERROR}>:/WX>)
else()
  target_compile_options(vexa_policy INTERFACE
    -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Woverloaded-virtual
    $<$<BOOL:${VEXA_WERROR}>:-Werror>)
endif()

option(VEXA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(VEXA_SANITIZE AND NOT MSVC)
  target_compile_options(vexa_policy INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(vexa_policy INTERFACE -fsanitize=address,undefined)
  # Shared libraries we build (app.so, test libraries) pick the runtime up from the executable.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

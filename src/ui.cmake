# The application's UI: the shell under app/ (all but the entry point and the composition root),
# the screens and the shared widgets. A static library of its own so that the widget tests link
# what app.so links.
file(GLOB_RECURSE VEXA_UI_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/app/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/screens/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/widgets/*.cpp)
list(FILTER VEXA_UI_SOURCES EXCLUDE REGEX "/app/(AppEntry|CompositionRoot)\\.cpp$")
add_library(vexa_ui STATIC ${VEXA_UI_SOURCES})
set_target_properties(vexa_ui PROPERTIES AUTOMOC ON)
target_link_libraries(vexa_ui PUBLIC vexa_app_core vexa_engine_api Qt6::Widgets Qt6::Concurrent)

# The engine's assets folder beside the application library: our images, and on Windows the font
# files with their licences (Linux takes them from the Debian packages).
set(VEXA_ASSETS_DIR ${CMAKE_BINARY_DIR}/data/assets)
set(_vexa_asset_commands COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/assets ${VEXA_ASSETS_DIR})
if(WIN32)
  list(APPEND _vexa_asset_commands
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VEXA_ASSETS_DIR}/fonts
    COMMAND ${CMAKE_COMMAND} -E copy
      /usr/share/fonts/opentype/inter/Inter-Regular.otf /usr/share/fonts/opentype/inter/Inter-Medium.otf
      /usr/share/fonts/opentype/inter/Inter-SemiBold.otf /usr/share/fonts/opentype/inter/Inter-Bold.otf
      /usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf ${VEXA_ASSETS_DIR}/fonts
    COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/fonts-inter/copyright ${VEXA_ASSETS_DIR}/fonts/LICENSE-Inter.txt
    COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/fonts-material-design-icons-iconfont/copyright
      ${VEXA_ASSETS_DIR}/fonts/LICENSE-MaterialIcons.txt)
endif()
add_custom_target(vexa_assets ALL ${_vexa_asset_commands} VERBATIM)
add_dependencies(vexa_ui vexa_assets)

# The Win32 host's parts, shared by the main build on Windows and the mingw-w64 smoke build.
set(_vexa_host_dir ${CMAKE_CURRENT_LIST_DIR}/../src/host)

set(VEXA_WIN32_HOST_SOURCES
  ${_vexa_host_dir}/HostEntry.cpp
  ${_vexa_host_dir}/Win32Window.cpp
  ${_vexa_host_dir}/EngineWindow.cpp
  ${_vexa_host_dir}/KeyboardFilter.cpp)
set(VEXA_WIN32_HOST_SYSTEM_LIBS dwmapi shcore shell32 ole32 mfplat advapi32 user32)

# vexa_host_resources(<var>): configures the executable's resource script (manifest, version
# resource from the project's version, icon group 101) into the build tree; <var> names it.
function(vexa_host_resources out_var)
  set(VEXA_ICON_FILE ${_vexa_host_dir}/windows/app_icon.ico)
  set(VEXA_MANIFEST_FILE ${_vexa_host_dir}/windows/vexa_client.manifest)
  set(VEXA_VERSION_TEXT
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}+${PROJECT_VERSION_TWEAK}")
  configure_file(${_vexa_host_dir}/windows/vexa_client.rc.in ${CMAKE_BINARY_DIR}/vexa_client.rc @ONLY)
  set(${out_var} ${CMAKE_BINARY_DIR}/vexa_client.rc PARENT_SCOPE)
endfunction()

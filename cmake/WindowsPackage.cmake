# The Windows program's folder and its MSI: `cmake --install` lays out what the program needs
# beside it (the application library and its assets under data/, the Qt and mingw runtime DLLs,
# Qt's plug-ins in the folders Qt looks for them); the `msi` target packs that folder with wixl.
# The host's smoke build (no application library, no SDK) packs its program the same way.

get_filename_component(VEXA_PACKAGE_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(VEXA_VERSION_TEXT
  "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}+${PROJECT_VERSION_TWEAK}")

install(TARGETS vexa_client RUNTIME DESTINATION .)
set(_vexa_package_targets vexa_client)
if(TARGET app)
  install(TARGETS app RUNTIME DESTINATION data LIBRARY DESTINATION data)
  list(APPEND _vexa_package_targets app)
endif()
if(TARGET camera)
  install(TARGETS camera RUNTIME DESTINATION data LIBRARY DESTINATION data)
  list(APPEND _vexa_package_targets camera)
endif()
if(TARGET vexa_assets)
  # The assets folder as the build lays it out: our images plus the bundled fonts and their licences.
  install(DIRECTORY ${CMAKE_BINARY_DIR}/data/assets/ DESTINATION data/assets)
  list(APPEND _vexa_package_targets vexa_assets)
elseif(EXISTS ${VEXA_PACKAGE_SOURCE_DIR}/assets)
  install(DIRECTORY ${VEXA_PACKAGE_SOURCE_DIR}/assets/ DESTINATION data/assets)
endif()

# Runtime DLLs from the SDK: Qt, QtKeychain, QCoro when shared, the mingw runtime. The test
# library stays out.
if(VEXA_WINDOWS_SDK)
  file(GLOB _vexa_runtime_dlls ${VEXA_WINDOWS_SDK}/bin/*.dll)
  list(FILTER _vexa_runtime_dlls EXCLUDE REGEX "/Qt6Test[^/]*\\.dll$")
  install(FILES ${_vexa_runtime_dlls} DESTINATION .)
  foreach(_kind platforms styles tls networkinformation multimedia imageformats)
    if(IS_DIRECTORY ${VEXA_WINDOWS_SDK}/plugins/${_kind})
      install(DIRECTORY ${VEXA_WINDOWS_SDK}/plugins/${_kind} DESTINATION . FILES_MATCHING PATTERN "*.dll")
    endif()
  endforeach()
endif()

# What the program was built with, readable by a school's IT staff after installation.
configure_file(${VEXA_PACKAGE_SOURCE_DIR}/packaging/windows/build-settings.txt.in ${CMAKE_BINARY_DIR}/build-settings.txt @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/build-settings.txt DESTINATION .)

# The MSI: the product code follows the version (a new version is a new product that replaces
# the old one); the upgrade code stays the same for every version.
set(VEXA_MSI_UPGRADE_CODE "6d0f0b52-3c71-4d8e-9a57-2b1e4f6c8a90")
string(UUID VEXA_MSI_PRODUCT_CODE NAMESPACE ${VEXA_MSI_UPGRADE_CODE}
       NAME "vexa_client ${PROJECT_VERSION}" TYPE SHA1 UPPER)
set(VEXA_MSI_FILE ${CMAKE_BINARY_DIR}/vexa_client-${PROJECT_VERSION}-x64.msi)
configure_file(${VEXA_PACKAGE_SOURCE_DIR}/packaging/windows/vexa_client.wxs.in ${CMAKE_BINARY_DIR}/packaging/vexa_client.wxs @ONLY)
add_custom_target(msi
  COMMAND bash ${VEXA_PACKAGE_SOURCE_DIR}/scripts/windows-package.sh ${CMAKE_BINARY_DIR}
          ${CMAKE_BINARY_DIR}/packaging/vexa_client.wxs ${VEXA_MSI_FILE}
  COMMENT "Packing ${VEXA_MSI_FILE}"
  VERBATIM)
add_dependencies(msi ${_vexa_package_targets})

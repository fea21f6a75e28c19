# The application's UI: the shell under app/ (all but the entry point and the composition root),
# the screens and the shared widgets. A static library of its own so that the widget tests link
# what app.so links.
add_library(vexa_ui STATIC
  app/AppFonts.cpp
  app/AppStartup.cpp
  app/ProctorGate.cpp
  app/AppTheme.cpp
  app/Screen.cpp
  app/SingleInstance.cpp
  app/StartupErrorView.cpp
  app/VexaClientApp.cpp

  screens/exam/DisplayCovers.cpp
  screens/exam/ReadinessWatchStrip.cpp
  screens/exam/ExamResultScreen.cpp
  screens/exam/ExamScreen.cpp
  screens/exam/QuestionNavigator.cpp
  screens/exam/TilesAccessible.cpp
  screens/exam/TimeWarnings.cpp

  screens/exam_list/ExamCard.cpp
  screens/exam_list/ReadinessStrip.cpp
  screens/exam_list/ExamListScreen.cpp
  screens/exam_list/ExamScreenHook.cpp

  screens/login/LoginScreen.cpp
  screens/login/QrScannerHook.cpp

  screens/qr_scanner/CameraDiagnosticBox.cpp
  screens/qr_scanner/QRScannerScreen.cpp
  screens/qr_scanner/ViewfinderOverlay.cpp

  screens/splash/SplashScreen.cpp

  widgets/Accessibility.cpp
  widgets/AppBarButton.cpp
  widgets/AppButton.cpp
  widgets/AppLogo.cpp
  widgets/DiagnosticBox.cpp
  widgets/ElidedLabel.cpp
  widgets/KioskDialog.cpp
  widgets/MaterialIcons.cpp
  widgets/MessageBar.cpp
  widgets/NetworkPicture.cpp
  widgets/PullToRefresh.cpp
  widgets/QuestionCard.cpp
  widgets/Spinner.cpp
  widgets/TimerBar.cpp
  widgets/ViolationDialog.cpp
)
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

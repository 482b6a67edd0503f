# The Windows program: its resources, and a folder laid out as it is installed,
# kestova.exe with Qt's DLLs, plugins and Chinese translation and the compiler's
# runtime DLLs beside it, as Qt's LGPL expects of a program that ships Qt.
enable_language(RC)
find_program(ICOTOOL icotool REQUIRED)
set(windows_out ${CMAKE_CURRENT_BINARY_DIR}/windows)
set(icon_sizes 16 32 48)
set(icon_pngs)
foreach(size ${icon_sizes})
  list(APPEND icon_pngs ${CMAKE_CURRENT_SOURCE_DIR}/packaging/icons/kestova-${size}.png)
endforeach()
# The 256-pixel image stays PNG inside the .ico, as Windows reads it since Vista.
add_custom_command(OUTPUT ${windows_out}/kestova.ico
  COMMAND ${CMAKE_COMMAND} -E make_directory ${windows_out}
  COMMAND ${ICOTOOL} -c -o ${windows_out}/kestova.ico ${icon_pngs}
          -r ${CMAKE_CURRENT_SOURCE_DIR}/packaging/icons/kestova-256.png
  DEPENDS ${icon_pngs} packaging/icons/kestova-256.png VERBATIM)
configure_file(packaging/windows/kestova.manifest ${windows_out}/kestova.manifest COPYONLY)
target_sources(kestova PRIVATE packaging/windows/kestova.rc ${windows_out}/kestova.ico)
set_source_files_properties(packaging/windows/kestova.rc PROPERTIES OBJECT_DEPENDS
  "${windows_out}/kestova.ico;${windows_out}/kestova.manifest")
target_include_directories(kestova PRIVATE ${windows_out})

# Installed layout (also what the installer carries).
install(TARGETS kestova RUNTIME DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets> DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)
install(FILES packaging/windows/qt.conf DESTINATION .)
install(FILES /usr/share/qt6/translations/qtbase_zh_CN.qm DESTINATION translations)
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                  OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${runtime_path}")
    find_file(runtime_path_${runtime} ${runtime} PATHS /usr/x86_64-w64-mingw32/lib NO_DEFAULT_PATH REQUIRED)
    set(runtime_path ${runtime_path_${runtime}})
  endif()
  install(FILES ${runtime_path} DESTINATION .)
endforeach()
install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
install(DIRECTORY ${QT6_INSTALL_PREFIX}/licenses/ DESTINATION licenses/qt)

# The Mac app: Kestova.app with its Info.plist and icon set, made at build time.
# Built on a Mac (README, "macOS"); here only its files are made and checked.
set(bundle_out ${CMAKE_CURRENT_BINARY_DIR}/bundle)
add_custom_command(OUTPUT ${bundle_out}/Info.plist ${bundle_out}/kestova.icns
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DOUT=${bundle_out}
          -DPROJECT_VERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/packaging/macos/bundle_files.cmake
  DEPENDS packaging/macos/Info.plist.in packaging/macos/make_icns.py packaging/kestova.svg VERBATIM)
target_sources(kestova PRIVATE ${bundle_out}/kestova.icns)
set_source_files_properties(${bundle_out}/kestova.icns PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
set_target_properties(kestova PROPERTIES MACOSX_BUNDLE TRUE OUTPUT_NAME Kestova
                                         MACOSX_BUNDLE_INFO_PLIST ${bundle_out}/Info.plist)
install(TARGETS kestova BUNDLE DESTINATION .)

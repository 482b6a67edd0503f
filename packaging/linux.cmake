# Install rules and the Debian package of the Linux build.
include(GNUInstallDirs)
install(TARGETS kestova RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES packaging/kestova.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/kestova.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# Drawn on the pixel grid, and rendered for the sizes menus and docks ask for.
foreach(size 16 32 48 256)
  install(FILES packaging/icons/kestova-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME kestova.png)
endforeach()
install(FILES packaging/org.kestova.Kestova.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# "用 Kestova 批量重命名" in the file managers' menus, on folders and on selected files.
install(FILES packaging/menus/dolphin-kestova.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/kio/servicemenus
        RENAME kestova.desktop)
install(FILES packaging/menus/kestova-nautilus.py DESTINATION ${CMAKE_INSTALL_DATADIR}/nautilus-python/extensions
        RENAME kestova.py)
install(FILES packaging/menus/kestova.nemo_action DESTINATION ${CMAKE_INSTALL_DATADIR}/nemo/actions)
install(FILES packaging/menus/caja-kestova.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/file-manager/actions
        RENAME kestova.desktop)

# Manual pages and the changelog go compressed, as distributions keep them.
find_program(GZIP gzip REQUIRED)
set(packaging_out ${CMAKE_CURRENT_BINARY_DIR}/packaging)
set(compressed)
foreach(source kestova.1 kestova.zh_CN.1 changelog)
  add_custom_command(OUTPUT ${packaging_out}/${source}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_out}
    COMMAND ${GZIP} -9nc ${CMAKE_CURRENT_SOURCE_DIR}/packaging/${source} > ${packaging_out}/${source}.gz
    DEPENDS packaging/${source} VERBATIM)
  list(APPEND compressed ${packaging_out}/${source}.gz)
endforeach()
add_custom_target(kestova_docs ALL DEPENDS ${compressed})
install(FILES ${packaging_out}/kestova.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging_out}/kestova.zh_CN.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/zh_CN/man1
        RENAME kestova.1.gz)
install(FILES ${packaging_out}/changelog.gz packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestova)
set(CPACK_PACKAGE_CONTACT "Kestova developers <kestova@kestova.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Batch renaming with a prefix, preview and undo")
set(CPACK_PACKAGE_DESCRIPTION "Kestova puts a prefix and a connector in front of every file name of a\n\
folder, after a preview and a confirmation, never overwriting a file. Every\n\
recent batch can be undone, newest first, also after a restart or a crash.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_INSTALL_DIRECTORY /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # the Qt 6 libraries, found by dpkg-shlibdeps
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, xdg-utils")  # the file-manager button
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-nautilus, caja-actions")  # its menu entries in GNOME Files and Caja
include(CPack)

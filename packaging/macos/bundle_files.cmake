# The files of Kestova.app that are not the program: Info.plist and the icon
# set, rendered from the SVG icon at 16 to 1024 pixels with the 2x entries.
# Run as: cmake -DSOURCE=<repository> -DOUT=<folder> -DPROJECT_VERSION=1.0 -P bundle_files.cmake
file(MAKE_DIRECTORY ${OUT}/iconset)
configure_file(${SOURCE}/packaging/macos/Info.plist.in ${OUT}/Info.plist @ONLY)
find_program(RSVG rsvg-convert REQUIRED)
find_program(PYTHON python3 REQUIRED)
foreach(size 16 32 64 128 256 512 1024)
  execute_process(COMMAND ${RSVG} -w ${size} -h ${size} ${SOURCE}/packaging/kestova.svg
                          -o ${OUT}/iconset/icon_${size}.png COMMAND_ERROR_IS_FATAL ANY)
endforeach()
execute_process(COMMAND ${PYTHON} ${SOURCE}/packaging/macos/make_icns.py ${OUT}/kestova.icns ${OUT}/iconset
                COMMAND_ERROR_IS_FATAL ANY)

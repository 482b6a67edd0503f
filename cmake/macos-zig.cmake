# Compiling and linking for macOS on Linux with Zig's C++ cross compiler
# (scripts/zig-macos), for one processor: KESTOVA_MACOS_ARCH x86_64 or aarch64,
# macOS 11 at the least. What it builds is never run here.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 20)
if(NOT KESTOVA_MACOS_ARCH)
  set(KESTOVA_MACOS_ARCH x86_64)
endif()
set(CMAKE_SYSTEM_PROCESSOR ${KESTOVA_MACOS_ARCH})
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KESTOVA_ZIG KESTOVA_MACOS_ARCH)

# Thin wrappers: the target goes on every call, and the linker check's -Wl,-v,
# which Zig's linker refuses, is left out.
set(_wrappers ${CMAKE_BINARY_DIR}/zig-wrappers)
file(MAKE_DIRECTORY ${_wrappers})
foreach(_tool cc c++)
  file(WRITE ${_wrappers}/zig-${_tool}
"#!/bin/sh
for arg; do shift; [ \"$arg\" = -Wl,-v ] || set -- \"$@\" \"$arg\"; done
exec '${KESTOVA_ZIG}' ${_tool} -target ${KESTOVA_MACOS_ARCH}-macos.11.0 \"$@\"
")
endforeach()
foreach(_tool ar ranlib)
  file(WRITE ${_wrappers}/zig-${_tool} "#!/bin/sh\nexec '${KESTOVA_ZIG}' ${_tool} \"$@\"\n")
endforeach()
file(CHMOD ${_wrappers}/zig-cc ${_wrappers}/zig-c++ ${_wrappers}/zig-ar ${_wrappers}/zig-ranlib
     PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CMAKE_C_COMPILER ${_wrappers}/zig-cc)
set(CMAKE_CXX_COMPILER ${_wrappers}/zig-c++)
set(CMAKE_AR ${_wrappers}/zig-ar CACHE FILEPATH "" FORCE)
set(CMAKE_RANLIB ${_wrappers}/zig-ranlib CACHE FILEPATH "" FORCE)
# No SDK to look for: Zig brings the headers and link stubs.
set(CMAKE_OSX_SYSROOT "" CACHE PATH "" FORCE)
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "" FORCE)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The Windows build: the launcher executable, cross-compiled with MinGW-w64,
# and the Windows-side programs of the end-to-end tests and benchmarks.
include(${CMAKE_CURRENT_LIST_DIR}/OnefileLauncher.cmake)

# The default launcher, vorel.exe: the demo application attached, or an
# archive given with ONEFILE_ARCHIVE.
set(ONEFILE_ARCHIVE "" CACHE FILEPATH "Archive to attach to vorel.exe instead of the demo")
if(ONEFILE_ARCHIVE)
  onefile_add_launcher(vorel ARCHIVE "${ONEFILE_ARCHIVE}")
else()
  add_subdirectory(demo)
endif()

# The ready launchers, without an archive: `onefile-pack exe` attaches one to
# a copy. They carry the default identity, which `exe` rewrites.
onefile_add_launcher(onefile-launcher)
onefile_add_launcher(onefile-launcher-cached CACHED)

# The packing tool for Windows users (its tests run in the host build).
set(ONEFILE_PACK_TESTS OFF CACHE BOOL "The packing tool's tests run in the host build" FORCE)
add_subdirectory(tools/pack)

include(${CMAKE_CURRENT_LIST_DIR}/OnefileInstall.cmake)

if(EXISTS "${ONEFILE_SOURCE_DIR}/tests/e2e/CMakeLists.txt")
  add_subdirectory(tests/e2e)
endif()

if(EXISTS "${ONEFILE_SOURCE_DIR}/tests/pack_exe/CMakeLists.txt")
  add_subdirectory(tests/pack_exe)
endif()

if(EXISTS "${ONEFILE_SOURCE_DIR}/bench/CMakeLists.txt")
  add_subdirectory(bench)
endif()

# What `cmake --install` of the Windows build lays out, and the release
# archives CPack makes of it (TGZ and ZIP):
#
#   bin/onefile-pack                   the packing tool for the build machine
#   bin/onefile-pack.exe               the packing tool for Windows
#   bin/onefile-launcher.exe           the ready launchers, beside the tool,
#   bin/onefile-launcher-cached.exe    where `onefile-pack exe` looks for them
#   include/onefile_main_module.h      the SDK header for main modules, and
#   include/onefile_format.h           the format's fixed values it names
#   lib/cmake/Onefile/                 the CMake package (find_package), with
#                                      the MinGW-w64 toolchain file
include(CMakePackageConfigHelpers)

set(ONEFILE_PACKAGE_VERSION 1.0.0)

onefile_pack_tool(onefile_host_pack_tool)
if(CMAKE_CROSSCOMPILING)
  if(TARGET onefile_pack_host)
    # Built by the external project; installed once the build has made it.
    install(PROGRAMS "${onefile_host_pack_tool}" DESTINATION bin)
  else()
    install(PROGRAMS "${onefile_host_pack_tool}" DESTINATION bin
            RENAME onefile-pack)
  endif()
endif()
install(TARGETS onefile-pack onefile-launcher onefile-launcher-cached
        RUNTIME DESTINATION bin)
install(FILES "${ONEFILE_SOURCE_DIR}/sdk/onefile_main_module.h"
              "${ONEFILE_FORMAT_INCLUDE_DIR}/onefile_format.h"
        DESTINATION include)

set(package_dir "${CMAKE_BINARY_DIR}/package")
configure_file("${ONEFILE_SOURCE_DIR}/cmake/OnefileConfig.cmake.in"
               "${package_dir}/OnefileConfig.cmake" @ONLY)
write_basic_package_version_file("${package_dir}/OnefileConfigVersion.cmake"
  VERSION ${ONEFILE_PACKAGE_VERSION} COMPATIBILITY SameMajorVersion
  ARCH_INDEPENDENT)
install(FILES "${package_dir}/OnefileConfig.cmake"
              "${package_dir}/OnefileConfigVersion.cmake"
              "${ONEFILE_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake"
        DESTINATION lib/cmake/Onefile)

set(CPACK_PACKAGE_NAME onefile)
set(CPACK_PACKAGE_VERSION ${ONEFILE_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "${ONEFILE_DEFAULT_COMPANY}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Single-file Windows executables from application folders")
set(CPACK_GENERATOR "TGZ;ZIP")
set(CPACK_PACKAGE_FILE_NAME "onefile-${ONEFILE_PACKAGE_VERSION}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)

# The launcher's identity and fixed names, set here once. The code (through
# generated headers) and the version resource take them from these values.
set(ONEFILE_DEFAULT_COMPANY "Omsery")
set(ONEFILE_DEFAULT_PRODUCT "vorel")
set(ONEFILE_DEFAULT_VERSION "2.2.2.0")
set(ONEFILE_DEFAULT_ORIGINAL_FILENAME "vorel.exe")
set(ONEFILE_DEFAULT_UNPACK_SPEC "{TEMP}\\onefile_{PID}_{TIME}")
set(ONEFILE_DEFAULT_RESOURCE_ID 27)
set(ONEFILE_DEFAULT_ICON "${CMAKE_CURRENT_LIST_DIR}/../resources/launcher.ico")
# Every launcher carries RT_RCDATA "ONEFILE_LAUNCHER" with one of these texts
# (no terminator): what `onefile-pack exe` looks for in a ready launcher.
set(ONEFILE_LAUNCHER_MARKER_PER_RUN "onefile-launcher 1 per-run")
set(ONEFILE_LAUNCHER_MARKER_CACHED "onefile-launcher 1 cached")
# The marker of resources/launcher.rc.in where its caller sets none.
set(ONEFILE_RC_LAUNCHER_MARKER "${ONEFILE_LAUNCHER_MARKER_PER_RUN}")

# Text as a C string literal's inside: backslashes and quotes escaped.
function(onefile_c_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# onefile_write_identity_header(<dir> [COMPANY <text>] [PRODUCT <text>]
#                               [VERSION <a.b.c.d>] [UNPACK_SPEC <spec>]
#                               [CACHED])
# Writes <dir>/onefile_identity_config.h for common/identity.cc; a setting
# not given is the default above. CACHED makes it a cached launcher's.
set(ONEFILE_IDENTITY_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/../common/identity_config.h.in")
function(onefile_write_identity_header dir)
  cmake_parse_arguments(ARG "CACHED" "COMPANY;PRODUCT;VERSION;UNPACK_SPEC" "" ${ARGN})
  foreach(setting COMPANY PRODUCT VERSION UNPACK_SPEC)
    if(NOT ARG_${setting})
      set(ARG_${setting} "${ONEFILE_DEFAULT_${setting}}")
    endif()
    onefile_c_string(ONEFILE_C_${setting} "${ARG_${setting}}")
  endforeach()
  if(ARG_CACHED)
    set(ONEFILE_C_CACHED 1)
  else()
    set(ONEFILE_C_CACHED 0)
  endif()
  configure_file("${ONEFILE_IDENTITY_TEMPLATE}" "${dir}/onefile_identity_config.h" @ONLY)
endfunction()

# onefile_format.h, the format's fixed values, for everything that reads or
# writes archives or meets the launcher: its folder goes on their include
# path as ONEFILE_FORMAT_INCLUDE_DIR.
set(ONEFILE_FORMAT_INCLUDE_DIR "${CMAKE_BINARY_DIR}/onefile-format")
set(ONEFILE_FORMAT_RESOURCE_ID "${ONEFILE_DEFAULT_RESOURCE_ID}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/../sdk/onefile_format.h.in"
               "${ONEFILE_FORMAT_INCLUDE_DIR}/onefile_format.h" @ONLY)

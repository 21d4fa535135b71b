# The launcher's identity and fixed names, set here once. The code (through a
# generated header) and the version resource take them from these values.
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

# Writes <dir>/onefile_identity_config.h for common/identity.cc. A seventh
# argument, true, makes it the header of a cached launcher.
function(onefile_write_identity_header dir company product version spec id)
  if(ARGC GREATER 6 AND ARGV6)
    set(ONEFILE_C_CACHED 1)
  else()
    set(ONEFILE_C_CACHED 0)
  endif()
  onefile_c_string(ONEFILE_C_COMPANY "${company}")
  onefile_c_string(ONEFILE_C_PRODUCT "${product}")
  onefile_c_string(ONEFILE_C_VERSION "${version}")
  onefile_c_string(ONEFILE_C_UNPACK_SPEC "${spec}")
  set(ONEFILE_C_RESOURCE_ID "${id}")
  configure_file("${ONEFILE_SOURCE_DIR}/common/identity_config.h.in"
                 "${dir}/onefile_identity_config.h" @ONLY)
endfunction()

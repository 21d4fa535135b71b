# Building launcher executables: the launcher's code compiled once, and per
# executable its identity, version resource, manifest, icon and archive.
# Included by this project's own build. Other projects make executables with
# the installed package instead (find_package(Onefile), see
# OnefileConfig.cmake.in), which needs no compiler for the launcher.
include_guard(GLOBAL)
if(NOT ONEFILE_SOURCE_DIR OR NOT ONEFILE_LOGIC_SOURCES)
  message(FATAL_ERROR "OnefileLauncher.cmake belongs to the onefile build "
    "itself; another project uses find_package(Onefile) on an installed tree")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/OnefileIdentity.cmake)

set(ONEFILE_WINDOWS_COMPILE_OPTIONS
    -municode -O2 -fno-exceptions -fno-rtti -Wall -Wextra -Wshadow)
set(ONEFILE_WINDOWS_DEFINITIONS UNICODE _UNICODE _WIN32_WINNT=0x0600)
# File and section alignment of one page: the loader can then map the image,
# attached archive included, instead of copying it into private memory.
set(ONEFILE_WINDOWS_LINK_OPTIONS
    -municode -mwindows -static -static-libgcc -static-libstdc++ -s
    -Wl,--file-alignment,4096 -Wl,--section-alignment,4096
    -Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va)
set(ONEFILE_WINDOWS_LIBRARIES shell32)

# The logic and the real platform, without an entry; test programs link it.
add_library(onefile_logic_win OBJECT ${ONEFILE_LOGIC_SOURCES}
            "${ONEFILE_SOURCE_DIR}/platform/platform_win32.cc")
target_include_directories(onefile_logic_win PUBLIC
  "${ONEFILE_SOURCE_DIR}" "${ONEFILE_FORMAT_INCLUDE_DIR}")
target_compile_options(onefile_logic_win PUBLIC ${ONEFILE_WINDOWS_COMPILE_OPTIONS})
target_compile_definitions(onefile_logic_win PUBLIC ${ONEFILE_WINDOWS_DEFINITIONS})

# A main module's sources include onefile_main_module.h, and through it
# onefile_format.h: linking onefile_sdk puts both on their include path.
add_library(onefile_sdk INTERFACE)
target_include_directories(onefile_sdk INTERFACE
  "${ONEFILE_SOURCE_DIR}/sdk" "${ONEFILE_FORMAT_INCLUDE_DIR}")

add_library(onefile_entry_win OBJECT "${ONEFILE_SOURCE_DIR}/platform/win32_entry.cc")
target_link_libraries(onefile_entry_win PUBLIC onefile_logic_win)

# onefile_launcher_parts(<kit> [COMPANY <text>] [PRODUCT <text>]
#                        [VERSION <a.b.c.d>] [ICON <file.ico>]
#                        [ORIGINAL_FILENAME <name.exe>] [UNPACK_SPEC <spec>]
#                        [CACHED]
#                        [LINK_SCRIPT <file> OBJECTS <objects>...])
# What a launcher of one identity is linked from besides the launcher's code
# and its archive, made in <current build folder>/<kit>.onefile: the identity
# header and the object library <kit>_identity compiled with it, and the
# version resource, manifest and icon compiled into launcher.res.o. Sets
# <kit>_PARTS in the caller's scope: both, for add_executable, which links
# with ONEFILE_WINDOWS_LINK_OPTIONS and ONEFILE_WINDOWS_LIBRARIES. CACHED
# makes the parts of a launcher of the cached mode.
# With LINK_SCRIPT, also writes a script that links the OBJECTS and the parts
# with an archive, as the build links a launcher:
#   <file> <archive, or - for none> <output.exe>
function(onefile_launcher_parts kit)
  cmake_parse_arguments(ARG "CACHED"
    "COMPANY;PRODUCT;VERSION;ICON;ORIGINAL_FILENAME;UNPACK_SPEC;LINK_SCRIPT"
    "OBJECTS" ${ARGN})
  foreach(setting COMPANY PRODUCT VERSION ICON UNPACK_SPEC)
    if(NOT ARG_${setting})
      set(ARG_${setting} "${ONEFILE_DEFAULT_${setting}}")
    endif()
  endforeach()
  if(NOT ARG_ORIGINAL_FILENAME)
    if(ARG_PRODUCT STREQUAL ONEFILE_DEFAULT_PRODUCT)
      set(ARG_ORIGINAL_FILENAME "${ONEFILE_DEFAULT_ORIGINAL_FILENAME}")
    else()
      set(ARG_ORIGINAL_FILENAME "${kit}.exe")
    endif()
  endif()
  if(NOT ARG_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "${kit}: VERSION must be four numbers, as 2.2.2.0")
  endif()
  get_filename_component(icon "${ARG_ICON}" ABSOLUTE)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${kit}.onefile")

  # The code's identity.
  set(mode)
  if(ARG_CACHED)
    set(mode CACHED)
    set(ONEFILE_RC_LAUNCHER_MARKER "${ONEFILE_LAUNCHER_MARKER_CACHED}")
  else()
    set(ONEFILE_RC_LAUNCHER_MARKER "${ONEFILE_LAUNCHER_MARKER_PER_RUN}")
  endif()
  onefile_write_identity_header("${dir}" COMPANY "${ARG_COMPANY}"
    PRODUCT "${ARG_PRODUCT}" VERSION "${ARG_VERSION}" UNPACK_SPEC "${ARG_UNPACK_SPEC}"
    ${mode})
  add_library(${kit}_identity OBJECT "${ONEFILE_SOURCE_DIR}/common/identity.cc")
  target_include_directories(${kit}_identity PRIVATE "${ONEFILE_SOURCE_DIR}" "${dir}")
  target_compile_options(${kit}_identity PRIVATE ${ONEFILE_WINDOWS_COMPILE_OPTIONS})

  # The version resource takes the same values.
  onefile_c_string(ONEFILE_RC_COMPANY "${ARG_COMPANY}")
  onefile_c_string(ONEFILE_RC_PRODUCT "${ARG_PRODUCT}")
  onefile_c_string(ONEFILE_RC_VERSION "${ARG_VERSION}")
  onefile_c_string(ONEFILE_RC_ORIGINAL_FILENAME "${ARG_ORIGINAL_FILENAME}")
  string(REPLACE "." "," ONEFILE_RC_VERSION_COMMAS "${ARG_VERSION}")
  set(ONEFILE_RC_MANIFEST "${ONEFILE_SOURCE_DIR}/resources/launcher.manifest")
  set(ONEFILE_RC_ICON "${icon}")
  configure_file("${ONEFILE_SOURCE_DIR}/resources/launcher.rc.in"
                 "${dir}/launcher.rc" @ONLY)
  add_custom_command(OUTPUT "${dir}/launcher.res.o"
    COMMAND ${CMAKE_RC_COMPILER} -O coff -i "${dir}/launcher.rc" -o "${dir}/launcher.res.o"
    DEPENDS "${dir}/launcher.rc" "${ONEFILE_RC_MANIFEST}" "${icon}"
    COMMENT "Compiling the resources of ${kit}")

  set(parts "$<TARGET_OBJECTS:${kit}_identity>" "${dir}/launcher.res.o")
  set(${kit}_PARTS ${parts} PARENT_SCOPE)

  if(ARG_LINK_SCRIPT)
    # Building <kit>_link_kit builds every object the script links.
    add_library(${kit}_link_kit STATIC ${ARG_OBJECTS} ${parts})
    set_target_properties(${kit}_link_kit PROPERTIES LINKER_LANGUAGE CXX)
    set(objects ${ARG_OBJECTS} ${parts})
    string(JOIN " " options ${ONEFILE_WINDOWS_LINK_OPTIONS})
    list(TRANSFORM ONEFILE_WINDOWS_LIBRARIES PREPEND "-l" OUTPUT_VARIABLE libraries)
    string(JOIN " " libraries ${libraries})
    get_filename_component(script_name "${ARG_LINK_SCRIPT}" NAME)
    file(GENERATE OUTPUT "${ARG_LINK_SCRIPT}" CONTENT
"#!/bin/sh
# Generated by the Windows build: links a launcher of the objects below and
# the archive given, as the build links one.
#   ${script_name} <archive, or - for none> <output.exe>
set -e
archive=\"$1\"; output=\"$2\"
work=$(mktemp -d)
trap 'rm -rf \"$work\"' EXIT
set -- \"$<JOIN:${objects},\" \">\"
if [ \"$archive\" != - ]; then
  printf '${ONEFILE_DEFAULT_RESOURCE_ID} RCDATA \"%s\"\\n' \"$archive\" > \"$work/archive.rc\"
  ${CMAKE_RC_COMPILER} -O coff -i \"$work/archive.rc\" -o \"$work/archive.res.o\"
  set -- \"$@\" \"$work/archive.res.o\"
fi
${CMAKE_CXX_COMPILER} ${options} -o \"$output\" \"$@\" ${libraries}
"
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                       GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endfunction()

# onefile_add_launcher(<target> [ARCHIVE <file>] [CACHED]
#                      [COMPANY <text>] [PRODUCT <text>] [VERSION <a.b.c.d>]
#                      [ICON <file.ico>] [ORIGINAL_FILENAME <name.exe>]
#                      [UNPACK_SPEC <spec>] [ENTRY_OBJECTS <object library>]
#                      [DEPENDS <targets or files>])
# Without ARCHIVE the launcher is a ready one, for `onefile-pack exe` to
# attach an archive to. CACHED makes a launcher of the cached mode.
function(onefile_add_launcher target)
  set(identity_settings COMPANY PRODUCT VERSION ICON ORIGINAL_FILENAME UNPACK_SPEC)
  cmake_parse_arguments(ARG "CACHED" "ARCHIVE;ENTRY_OBJECTS;${identity_settings}" "DEPENDS" ${ARGN})
  set(identity)
  if(ARG_CACHED)
    list(APPEND identity CACHED)
  endif()
  foreach(setting ${identity_settings})
    if(ARG_${setting})
      list(APPEND identity ${setting} "${ARG_${setting}}")
    endif()
  endforeach()
  onefile_launcher_parts(${target} ${identity})
  if(NOT ARG_ENTRY_OBJECTS)
    set(ARG_ENTRY_OBJECTS onefile_entry_win)
  endif()

  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}.onefile")
  set(archive_object)
  if(ARG_ARCHIVE)
    get_filename_component(archive "${ARG_ARCHIVE}" ABSOLUTE)
    file(WRITE "${dir}/archive.rc.in"
         "${ONEFILE_DEFAULT_RESOURCE_ID} RCDATA \"${archive}\"\n")
    configure_file("${dir}/archive.rc.in" "${dir}/archive.rc" COPYONLY)
    add_custom_command(OUTPUT "${dir}/archive.res.o"
      COMMAND ${CMAKE_RC_COMPILER} -O coff -i "${dir}/archive.rc" -o "${dir}/archive.res.o"
      DEPENDS "${dir}/archive.rc" "${archive}" ${ARG_DEPENDS}
      COMMENT "Attaching ${ARG_ARCHIVE} to ${target}")
    set(archive_object "${dir}/archive.res.o")
  endif()

  add_executable(${target} WIN32
    $<TARGET_OBJECTS:onefile_logic_win>
    $<TARGET_OBJECTS:${ARG_ENTRY_OBJECTS}>
    ${${target}_PARTS} ${archive_object})
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE CXX)
  target_link_options(${target} PRIVATE ${ONEFILE_WINDOWS_LINK_OPTIONS})
  target_link_libraries(${target} PRIVATE ${ONEFILE_WINDOWS_LIBRARIES})
endfunction()

# The packing tool, run on the build machine. A cross build makes it for the
# host unless ONEFILE_PACK_TOOL names one already built.
set(ONEFILE_PACK_TOOL "" CACHE FILEPATH "onefile-pack for the build machine")
function(onefile_pack_tool out)
  if(ONEFILE_PACK_TOOL)
    set(${out} "${ONEFILE_PACK_TOOL}" PARENT_SCOPE)
    return()
  endif()
  if(NOT CMAKE_CROSSCOMPILING)
    if(NOT TARGET onefile-pack)
      add_subdirectory("${ONEFILE_SOURCE_DIR}/tools/pack"
                       "${CMAKE_BINARY_DIR}/onefile-pack")
    endif()
    set(${out} "$<TARGET_FILE:onefile-pack>" PARENT_SCOPE)
    return()
  endif()
  if(NOT TARGET onefile_pack_host)
    include(ExternalProject)
    set(host_dir "${CMAKE_BINARY_DIR}/onefile-pack-host")
    ExternalProject_Add(onefile_pack_host
      SOURCE_DIR "${ONEFILE_SOURCE_DIR}/tools/pack"
      BINARY_DIR "${host_dir}"
      CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DONEFILE_PACK_TESTS=OFF
      BUILD_COMMAND ${CMAKE_COMMAND} --build "${host_dir}" --target onefile-pack
      INSTALL_COMMAND ""
      BUILD_BYPRODUCTS "${host_dir}/onefile-pack")
  endif()
  set(${out} "${CMAKE_BINARY_DIR}/onefile-pack-host/onefile-pack" PARENT_SCOPE)
endfunction()

# add_onefile_executable(<name> MAIN_MODULE <DLL target or file name>
#                        APP_DIR <folder> [CACHED]
#                        [COMPANY <text>] [PRODUCT <text>] [VERSION <a.b.c.d>]
#                        [ICON <file.ico>] [ORIGINAL_FILENAME <name.exe>])
# Makes <name>.exe: the launcher with the application attached. APP_DIR holds
# the application's files; MAIN_MODULE is the DLL exporting run_code, either a
# target of this project (copied in beside the files) or a file in APP_DIR.
# CACHED makes it a launcher of the cached mode.
function(add_onefile_executable name)
  cmake_parse_arguments(ARG "CACHED" "MAIN_MODULE;APP_DIR;COMPANY;PRODUCT;VERSION;ICON;ORIGINAL_FILENAME" "" ${ARGN})
  if(NOT ARG_MAIN_MODULE OR NOT ARG_APP_DIR)
    message(FATAL_ERROR "add_onefile_executable(${name}): MAIN_MODULE and APP_DIR are required")
  endif()
  get_filename_component(app_dir "${ARG_APP_DIR}" ABSOLUTE)
  file(GLOB_RECURSE app_files CONFIGURE_DEPENDS "${app_dir}/*")
  onefile_pack_tool(pack_tool)
  set(work "${CMAKE_CURRENT_BINARY_DIR}/${name}.app")
  set(archive "${CMAKE_CURRENT_BINARY_DIR}/${name}.archive")
  set(depends ${app_files})
  if(TARGET onefile_pack_host)
    list(APPEND depends onefile_pack_host)
  elseif(TARGET onefile-pack AND NOT CMAKE_CROSSCOMPILING)
    list(APPEND depends onefile-pack)
  endif()

  if(TARGET ${ARG_MAIN_MODULE})
    # Stage the folder with the freshly built main module in it.
    set(main_name "$<TARGET_FILE_NAME:${ARG_MAIN_MODULE}>")
    add_custom_command(OUTPUT "${archive}"
      COMMAND ${CMAKE_COMMAND} -E rm -rf "${work}"
      COMMAND ${CMAKE_COMMAND} -E copy_directory "${app_dir}" "${work}"
      COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:${ARG_MAIN_MODULE}>" "${work}/"
      COMMAND "${pack_tool}" pack "${work}" --main "${main_name}" -o "${archive}"
      DEPENDS ${depends} ${ARG_MAIN_MODULE}
      COMMENT "Packing ${name}'s application")
  else()
    add_custom_command(OUTPUT "${archive}"
      COMMAND "${pack_tool}" pack "${app_dir}" --main "${ARG_MAIN_MODULE}" -o "${archive}"
      DEPENDS ${depends}
      COMMENT "Packing ${name}'s application")
  endif()

  set(identity)
  foreach(setting COMPANY PRODUCT VERSION ICON ORIGINAL_FILENAME)
    if(ARG_${setting})
      list(APPEND identity ${setting} "${ARG_${setting}}")
    endif()
  endforeach()
  if(ARG_CACHED)
    list(APPEND identity CACHED)
  endif()
  onefile_add_launcher(${name} ARCHIVE "${archive}" ${identity})
endfunction()

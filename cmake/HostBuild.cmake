# The host build: the launcher's logic against the fake platform, its unit
# tests under sanitizers, and the host tools.
option(ONEFILE_TESTS "Build the host unit tests" ON)
set(ONEFILE_SANITIZER "address" CACHE STRING
    "Sanitizers of the host build: address (with undefined), thread or none")

set(ONEFILE_WARNINGS -Wall -Wextra -Wshadow)
if(ONEFILE_SANITIZER STREQUAL "address")
  set(ONEFILE_SANITIZE_FLAGS -fsanitize=address,undefined
                             -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(ONEFILE_SANITIZER STREQUAL "thread")
  set(ONEFILE_SANITIZE_FLAGS -fsanitize=thread)
else()
  set(ONEFILE_SANITIZE_FLAGS)
endif()

onefile_write_identity_header("${CMAKE_BINARY_DIR}/identity")

add_library(onefile_logic_fake STATIC
  ${ONEFILE_LOGIC_SOURCES}
  common/identity.cc
  platform/fake_machine.cc
  platform/platform_fake.cc)
target_include_directories(onefile_logic_fake PUBLIC
  "${ONEFILE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/identity" "${ONEFILE_FORMAT_INCLUDE_DIR}")
target_compile_options(onefile_logic_fake PUBLIC ${ONEFILE_WARNINGS} ${ONEFILE_SANITIZE_FLAGS})
target_link_options(onefile_logic_fake PUBLIC ${ONEFILE_SANITIZE_FLAGS})
find_package(Threads REQUIRED)
target_link_libraries(onefile_logic_fake PUBLIC Threads::Threads)

if(ONEFILE_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  add_executable(onefile_unit_tests
    tests/unit/launcher_fixture.cc
    common/text_test.cc
    common/decimal_test.cc
    common/env_test.cc
    common/fail_test.cc
    common/version_resource_test.cc
    common/content_key_test.cc
    cache/cache_names_test.cc
    launcher/cached_run_test.cc
    paths/path_spec_test.cc
    paths/module_path_test.cc
    archive/main_module_path_test.cc
    archive/unpack_test.cc
    archive/directories_test.cc
    supervision/command_line_test.cc
    supervision/remove_tree_test.cc
    supervision/sweep_test.cc
    supervision/supervision_test.cc
    launcher/role_test.cc
    launcher/run_main_module_test.cc
    launcher/launcher_main_test.cc)
  target_include_directories(onefile_unit_tests PRIVATE "${ONEFILE_SOURCE_DIR}")
  # Archives for the tests come from the packing tool's own writer.
  target_link_libraries(onefile_unit_tests PRIVATE onefile_logic_fake onefile_archive
                        GTest::gtest GTest::gtest_main)
  include(GoogleTest)
  gtest_discover_tests(onefile_unit_tests DISCOVERY_TIMEOUT 60)

  # The launcher's includes point one way; the check's own test shows that
  # it names an include that does not, and modules that include each other.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME Layout.IncludesPointOneWay
    COMMAND Python3::Interpreter "${ONEFILE_SOURCE_DIR}/tests/layout/check_includes.py"
            "${ONEFILE_SOURCE_DIR}")
  add_test(NAME Layout.CheckNamesEachWrongWayInclude
    COMMAND Python3::Interpreter "${ONEFILE_SOURCE_DIR}/tests/layout/check_includes_test.py")
endif()

if(EXISTS "${ONEFILE_SOURCE_DIR}/tools/pack/CMakeLists.txt")
  add_subdirectory(tools/pack)
endif()

# The end-to-end tests run the real launcher under the compatibility layer:
# they need the Windows build's folder and the Wine launcher.
set(ONEFILE_WIN_BUILD_DIR "" CACHE PATH "The Windows build, for the end-to-end tests")
set(ONEFILE_WINE "" CACHE FILEPATH "The Wine launcher, for the end-to-end tests")
if(ONEFILE_TESTS)
  # The session's end reaches every windowed process of the prefix: those
  # tests have an executable of their own and run alone.
  add_executable(onefile_e2e_tests tests/e2e/harness.cc tests/e2e/launcher_e2e_test.cc
    tests/e2e/leftovers_e2e_test.cc tests/e2e/cached_e2e_test.cc)
  add_executable(onefile_session_e2e_tests tests/e2e/harness.cc tests/e2e/session_e2e_test.cc)
  foreach(e2e onefile_e2e_tests onefile_session_e2e_tests)
    target_include_directories(${e2e} PRIVATE "${ONEFILE_SOURCE_DIR}")
    target_compile_options(${e2e} PRIVATE ${ONEFILE_WARNINGS})
    target_link_libraries(${e2e} PRIVATE onefile_archive GTest::gtest GTest::gtest_main
                          Threads::Threads)
  endforeach()
  if(ONEFILE_WIN_BUILD_DIR AND ONEFILE_WINE AND TARGET onefile-pack)
    set(ONEFILE_WINEPREFIX "$ENV{WINEPREFIX}" CACHE PATH "The Wine prefix of the end-to-end tests")
    foreach(e2e onefile_e2e_tests onefile_session_e2e_tests)
      target_compile_definitions(${e2e} PRIVATE
        ONEFILE_E2E_WINE="${ONEFILE_WINE}"
        ONEFILE_E2E_WIN_BUILD="${ONEFILE_WIN_BUILD_DIR}"
        ONEFILE_E2E_PACK="$<TARGET_FILE:onefile-pack>"
        ONEFILE_E2E_WORK="${CMAKE_BINARY_DIR}/end-to-end work folder"
        ONEFILE_E2E_WINEPREFIX="${ONEFILE_WINEPREFIX}")
      add_dependencies(${e2e} onefile-pack)
    endforeach()
    gtest_discover_tests(onefile_e2e_tests
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS e2e TIMEOUT 900)
    gtest_discover_tests(onefile_session_e2e_tests
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS e2e TIMEOUT 900 RUN_SERIAL TRUE)
  endif()
endif()

# The end-to-end tests of `onefile-pack exe`: executables made on the host
# from the Windows build's ready launchers, run under Wine.
if(ONEFILE_TESTS AND EXISTS "${ONEFILE_SOURCE_DIR}/tests/pack_exe/pack_exe_e2e_test.cc")
  add_executable(onefile_pack_exe_e2e_tests tests/e2e/harness.cc
                 tests/pack_exe/pack_exe_e2e_test.cc)
  target_include_directories(onefile_pack_exe_e2e_tests PRIVATE "${ONEFILE_SOURCE_DIR}")
  target_compile_options(onefile_pack_exe_e2e_tests PRIVATE ${ONEFILE_WARNINGS})
  target_link_libraries(onefile_pack_exe_e2e_tests PRIVATE
    onefile_archive GTest::gtest GTest::gtest_main Threads::Threads)
  if(ONEFILE_WIN_BUILD_DIR AND ONEFILE_WINE AND TARGET onefile-pack)
    target_compile_definitions(onefile_pack_exe_e2e_tests PRIVATE
      ONEFILE_E2E_WINE="${ONEFILE_WINE}"
      ONEFILE_E2E_WIN_BUILD="${ONEFILE_WIN_BUILD_DIR}"
      ONEFILE_E2E_PACK="$<TARGET_FILE:onefile-pack>"
      ONEFILE_E2E_WORK="${CMAKE_BINARY_DIR}/end-to-end work folder of exe"
      ONEFILE_E2E_WINEPREFIX="${ONEFILE_WINEPREFIX}"
      ONEFILE_E2E_SOURCE="${ONEFILE_SOURCE_DIR}")
    add_dependencies(onefile_pack_exe_e2e_tests onefile-pack)
    gtest_discover_tests(onefile_pack_exe_e2e_tests
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS e2e TIMEOUT 900)
    # The identity header of each ready launcher says its mode.
    add_test(NAME LauncherExecutable.ReadyLaunchersAreBuiltForTheirMode
      COMMAND sh -c "grep -qx '#define ONEFILE_CACHED 0' \"$0/onefile-launcher.onefile/onefile_identity_config.h\" && grep -qx '#define ONEFILE_CACHED 1' \"$0/onefile-launcher-cached.onefile/onefile_identity_config.h\""
              "${ONEFILE_WIN_BUILD_DIR}")
    set_tests_properties(LauncherExecutable.ReadyLaunchersAreBuiltForTheirMode
      PROPERTIES LABELS e2e)
    # The installed tree, used by a project outside the repository.
    add_test(NAME PackExe.InstalledTreeBuildsAndRunsAUserProject
      COMMAND sh "${ONEFILE_SOURCE_DIR}/tests/pack_exe/installed_tree_test.sh"
              "${ONEFILE_WIN_BUILD_DIR}" "${ONEFILE_SOURCE_DIR}" "${ONEFILE_WINE}"
              "${CMAKE_BINARY_DIR}/end-to-end work folder of the installed tree")
    set_tests_properties(PackExe.InstalledTreeBuildsAndRunsAUserProject
      PROPERTIES LABELS e2e TIMEOUT 900
      ENVIRONMENT "WINEPREFIX=${ONEFILE_WINEPREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
  endif()
endif()

if(ONEFILE_TESTS AND ONEFILE_WIN_BUILD_DIR)
  add_test(NAME LauncherExecutable.IsAGuiProgramWithItsResources
    COMMAND sh "${ONEFILE_SOURCE_DIR}/tests/e2e/check_executable.sh"
            x86_64-w64-mingw32-objdump "${ONEFILE_WIN_BUILD_DIR}/demo/vorel.exe"
            ${ONEFILE_DEFAULT_RESOURCE_ID})
  add_test(NAME LauncherExecutable.CarriesTheIdentityItWasBuiltWith
    COMMAND sh "${ONEFILE_SOURCE_DIR}/tests/e2e/check_executable.sh"
            x86_64-w64-mingw32-objdump "${ONEFILE_WIN_BUILD_DIR}/tests/e2e/MyApp.exe"
            ${ONEFILE_DEFAULT_RESOURCE_ID} "Example Ltd" "MyApp" "1.4.0.0" "MyApp.exe")
  # The packing tool built for Windows reads the demo as the host's does.
  add_test(NAME PackTool.VerifiesAnExecutableUnderWindows
    COMMAND "${ONEFILE_WINE}" "${ONEFILE_WIN_BUILD_DIR}/tools/pack/onefile-pack.exe"
            verify "${ONEFILE_WIN_BUILD_DIR}/demo/vorel.exe")
  set_tests_properties(PackTool.VerifiesAnExecutableUnderWindows PROPERTIES
    PASS_REGULAR_EXPRESSION "^OK: 5 files")
  # The child command line, split by the system's own CommandLineToArgvW.
  add_test(NAME ChildCommandLine.SplitsBackUnderTheRealSystem
    COMMAND "${ONEFILE_WINE}" "${ONEFILE_WIN_BUILD_DIR}/tests/e2e/onefile-argv-roundtrip.exe")
  set_tests_properties(LauncherExecutable.IsAGuiProgramWithItsResources
    LauncherExecutable.CarriesTheIdentityItWasBuiltWith
    PackTool.VerifiesAnExecutableUnderWindows
    ChildCommandLine.SplitsBackUnderTheRealSystem PROPERTIES LABELS e2e
    ENVIRONMENT "WINEPREFIX=${ONEFILE_WINEPREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
endif()

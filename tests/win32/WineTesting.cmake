# The Windows tests of a cross build: GoogleTest built from Debian's sources with the same toolchain,
# and every test program run under Wine through the wrapper, in a prefix and on an X server of the
# build folder's own (tests/win32/wine-session.sh).
include(${CMAKE_CURRENT_LIST_DIR}/../GoogleTestSources.cmake)

# A 32-bit build runs under Wine's 32-bit side, from Debian's wine32 (i386), in the same kind of 64-bit
# prefix as 64-bit Windows has.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  find_program(LANGTON_WINE wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
  set(LANGTON_WINE_BITS 32)
  set(deps windows32)
else()
  find_program(LANGTON_WINE wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
  set(LANGTON_WINE_BITS 64)
  set(deps windows)
endif()
if(NOT LANGTON_WINE)
  message(FATAL_ERROR "Wine's ${LANGTON_WINE_BITS}-bit loader was not found; install it with "
                      "'bash scripts/deps.sh ${deps}'.")
endif()
set(LANGTON_WINE_SESSION ${CMAKE_CURRENT_LIST_DIR}/wine-session.sh)
set(LANGTON_WINE_HOME ${CMAKE_BINARY_DIR}/wine)
# Set before the test programs are made, so that each of them runs through it.
set(CMAKE_CROSSCOMPILING_EMULATOR bash ${LANGTON_WINE_SESSION} ${LANGTON_WINE_HOME} test)

# One Wine session per test run: the prefix, Xvfb with a window manager, and one wineserver, started
# before the first test and ended after the last.
add_test(NAME Wine.SessionStart COMMAND bash ${LANGTON_WINE_SESSION} ${LANGTON_WINE_HOME} start)
add_test(NAME Wine.SessionStop COMMAND bash ${LANGTON_WINE_SESSION} ${LANGTON_WINE_HOME} stop)
set_tests_properties(Wine.SessionStart PROPERTIES FIXTURES_SETUP wine_session TIMEOUT 120)
set_tests_properties(Wine.SessionStop PROPERTIES FIXTURES_CLEANUP wine_session TIMEOUT 60)
# The wrapper itself, with stand-ins for Wine: which ends of a test program lead to a second run.
add_test(NAME Wine.OnlyAProgramThatNeverStartedRunsTwice
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/wine_session_reruns.sh ${LANGTON_WINE_SESSION})

# The tests of a GoogleTest program, each run under the session. Those that show windows share one
# screen and take turns; their suites are named Win32Window* and Win32Screen*.
function(LangtonAddWineTests target)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 TEST_FILTER "-Win32Window*:Win32Screen*"
                       PROPERTIES FIXTURES_REQUIRED wine_session)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 TEST_FILTER "Win32Window*:Win32Screen*"
                       PROPERTIES FIXTURES_REQUIRED wine_session RESOURCE_LOCK wine_screen)
endfunction()

# langton-sim.exe under Wine against a native langton-sim, which build-windows.sh builds beside the
# cross build and names here, as the web build's page tests have theirs.
set(LANGTON_NATIVE_SIM "" CACHE FILEPATH "A native langton-sim, which langton-sim.exe's outputs are held to")
function(LangtonAddWineSimChecks)
  if(NOT TARGET langton-sim)
    return()
  endif()
  if(NOT LANGTON_NATIVE_SIM)
    message(WARNING "The checks of langton-sim.exe need LANGTON_NATIVE_SIM; they are left out.")
    return()
  endif()
  add_test(NAME WineEndToEnd.SimLikeLinux
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/win32/e2e/sim_under_wine.py $<TARGET_FILE:langton-sim>
                   --native ${LANGTON_NATIVE_SIM} --session ${LANGTON_WINE_SESSION} --home ${LANGTON_WINE_HOME}
                   --data ${CMAKE_SOURCE_DIR}/data)
  set_tests_properties(WineEndToEnd.SimLikeLinux PROPERTIES TIMEOUT 600 FIXTURES_REQUIRED wine_session)
endfunction()

# End-to-end checks of the real langton.exe under Wine, on the session's screen (needs python3-xlib).
function(LangtonAddWineEndToEndChecks)
  # The generations the program should show, from the same helper as on Linux, built for Windows.
  add_executable(langton-expected-generations ${CMAKE_CURRENT_SOURCE_DIR}/e2e/ExpectedGenerations.cpp
                                              ${CMAKE_CURRENT_SOURCE_DIR}/win32/e2e/BinaryOutput.cpp)
  target_link_libraries(langton-expected-generations PRIVATE langton_core langton_warnings)
  # Windows has no SIGPIPE: a write to a closed pipe fails instead, which ends the helper as well.
  target_compile_definitions(langton-expected-generations PRIVATE SIGPIPE=SIGTERM)
  # The least a Win32 viewer costs per frame, for the pacing check to hold the program against.
  add_executable(langton-bare-present-loop ${CMAKE_CURRENT_SOURCE_DIR}/win32/e2e/BarePresentLoop.cpp)
  target_link_libraries(langton-bare-present-loop PRIVATE langton_warnings user32 gdi32 dwmapi winmm)
  set_target_properties(langton-bare-present-loop PROPERTIES WIN32_EXECUTABLE ON)
  # What Windows reads from a program and its installation: its resources, its window's icons, a shortcut.
  add_executable(langton-windows-probe ${CMAKE_CURRENT_SOURCE_DIR}/win32/e2e/WindowsProbe.cpp
                                       ${CMAKE_CURRENT_SOURCE_DIR}/win32/e2e/BinaryOutput.cpp)
  target_link_libraries(langton-windows-probe PRIVATE langton_warnings version ole32 uuid)
  # wmain, the arguments as Windows has them, and the wide forms of the resource types
  target_link_options(langton-windows-probe PRIVATE -municode)
  target_compile_definitions(langton-windows-probe PRIVATE UNICODE _UNICODE)
  # The program with a fault that a check must catch: one wrong pixel in every third frame, or 4 ms of
  # needless work in every frame. Each in a folder of its own, with the rule file.
  foreach(fault IN ITEMS wrong-pixel busy-frames)
    string(TOUPPER LANGTON_FAULT_${fault} define)
    string(REPLACE "-" "_" define ${define})
    add_executable(langton-${fault} ${CMAKE_CURRENT_SOURCE_DIR}/win32/e2e/FaultyFrames.cpp)
    target_link_libraries(langton-${fault} PRIVATE langton_viewer langton_warnings)
    target_compile_definitions(langton-${fault} PRIVATE ${define})
    set_target_properties(langton-${fault} PROPERTIES WIN32_EXECUTABLE ON RUNTIME_OUTPUT_DIRECTORY
                                                      ${CMAKE_CURRENT_BINARY_DIR}/${fault})
    add_custom_command(TARGET langton-${fault} POST_BUILD
                       COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/data/langton.txt
                               $<TARGET_FILE_DIR:langton-${fault}>/langton.txt)
  endforeach()
  set(script ${CMAKE_CURRENT_SOURCE_DIR}/win32/e2e/program_under_wine.py)
  LangtonEndToEndChecks(${script} checks)
  while(checks)
    list(POP_FRONT checks check seconds)
    set(program $<TARGET_FILE:langton>)
    if(check STREQUAL PictureCheckRejectsAWrongPixel)
      set(program $<TARGET_FILE:langton-wrong-pixel>)
    elseif(check STREQUAL PacingCheckRejectsBusyFrames)
      set(program $<TARGET_FILE:langton-busy-frames>)
    endif()
    add_test(NAME WineEndToEnd.${check}
             COMMAND /usr/bin/python3 ${script} ${check} ${program}
                     --session ${LANGTON_WINE_SESSION} --home ${LANGTON_WINE_HOME}
                     --expected-generations $<TARGET_FILE:langton-expected-generations>
                     --bare-loop $<TARGET_FILE:langton-bare-present-loop>
                     --probe $<TARGET_FILE:langton-windows-probe> --icons ${CMAKE_SOURCE_DIR}/data/icons
                     --msi ${LANGTON_MSI_FILE} --product-version ${PROJECT_VERSION}
                     --package-files ${LANGTON_WINDOWS_PACKAGE_FILES})
    # Alone: with other Wine programs starting and ending meanwhile, a close was seen to take 5 s.
    set_tests_properties(WineEndToEnd.${check} PROPERTIES TIMEOUT ${seconds} FIXTURES_REQUIRED wine_session
                                                          RESOURCE_LOCK wine_screen RUN_SERIAL ON)
  endwhile()
endfunction()

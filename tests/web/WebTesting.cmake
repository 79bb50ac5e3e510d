# The tests of a browser build: the platform-free suite built with emscripten and run under node, and
# the page itself in headless Chromium (tests/web/page_test.mjs).
include(${CMAKE_CURRENT_LIST_DIR}/../GoogleTestSources.cmake)

find_program(LANGTON_NODE node REQUIRED)
# Set before the test programs are made, so that each of them runs through it. Without
# --no-experimental-fetch, emscripten's loader takes node's fetch for a browser's and fails.
set(CMAKE_CROSSCOMPILING_EMULATOR ${LANGTON_NODE} --no-experimental-fetch)

# Under node, the test programs read and write the real file system (the suite's temporary rule files).
function(LangtonAddWebTests target)
  target_link_options(${target} PRIVATE -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1 -sENVIRONMENT=node)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120)
endfunction()

# The pages, served on 127.0.0.1 by the tests, against the native langton-sim's pictures and files.
set(LANGTON_NATIVE_SIM "" CACHE FILEPATH "A native langton-sim, which the page tests compare the canvas with")
find_program(LANGTON_CHROMIUM NAMES chromium chromium-browser)
set(LANGTON_PAGE_TEST ${CMAKE_CURRENT_LIST_DIR}/page_test.mjs)
set(LANGTON_EXPLORE_TEST ${CMAKE_CURRENT_LIST_DIR}/explore_test.mjs)
function(LangtonAddPageTests)
  if(NOT LANGTON_NATIVE_SIM OR NOT LANGTON_CHROMIUM)
    message(WARNING "The page tests need LANGTON_NATIVE_SIM and chromium; they are left out.")
    return()
  endif()
  foreach(check IN ITEMS PictureIsAGeneration BlackFieldWithoutRules UnreadableRulesGiveBlackField
                         OddTableAsOnTheDesktop CloseShowsOneMoreGeneration BackgroundTabPauses
                         PageLayout CloseWhileLoading HugeRuleFiles StartsOrSaysWhyNot
                         ServerTypesGiveNoWarnings)
    add_test(NAME WebPage.${check}
             COMMAND ${LANGTON_NODE} ${LANGTON_PAGE_TEST} ${check} --site ${CMAKE_BINARY_DIR}/site
                     --sim ${LANGTON_NATIVE_SIM} --chromium ${LANGTON_CHROMIUM})
    set_tests_properties(WebPage.${check} PROPERTIES TIMEOUT 120)
  endforeach()
  # The study page, explore.html, against the same langton-sim (tests/web/explore_test.mjs).
  foreach(check IN ITEMS LangtonsTableAsTheTool ChaoticTableAsTheTool UsersPatternAsTheTool AnimationsAsTheTool Controls Refusals
                         OddFiles StartsOrSaysWhyNot PhoneWidth)
    add_test(NAME WebStudy.${check}
             COMMAND ${LANGTON_NODE} ${LANGTON_EXPLORE_TEST} ${check}
                     --site ${CMAKE_BINARY_DIR}/site --sim ${LANGTON_NATIVE_SIM} --chromium ${LANGTON_CHROMIUM})
    set_tests_properties(WebStudy.${check} PROPERTIES TIMEOUT 180)
  endforeach()
endfunction()

# The sources of the libraries that the program's build, the fuzzers' and the soak's (fuzz/, soak/) all make
# from src/, by name and as full paths, so that each of those projects builds the same files. A platform's
# own layer lists its sources in its folder's CMakeLists.txt.

# The rule file's reader, which the reader's fuzzer builds alone, over a file source.
set(LANGTON_RULE_READER_SOURCES automaton/ParseInteger.cpp automaton/ReadFile.cpp automaton/RuleTable.cpp)
# The core library: the automaton, the rule file, the back buffer and the render pass. Each build adds the
# file source of its system (LangtonFileSource below).
set(LANGTON_CORE_SOURCES
    ${LANGTON_RULE_READER_SOURCES}
    automaton/CellGrid.cpp
    automaton/FastForward.cpp
    automaton/KernelChoice.cpp
    automaton/LiveStep.cpp
    automaton/RuleIndex.cpp
    automaton/RuleStream.cpp
    automaton/TransitionStep.cpp
    display/DisplayWindow.cpp
    display/RenderPass.cpp
    display/ScreenSurface.cpp)
# The driver, and what every layer shares over its hooks: a viewer library is these and one layer.
set(LANGTON_DRIVER_SOURCES automaton/ProgramDriver.cpp display/layer/LayerOperations.cpp)
# The layer without a window system, which every build and the soak present through.
set(LANGTON_HEADLESS_SOURCES display/headless/DisplayWindow.cpp display/headless/Platform.cpp
                             display/headless/ScreenSurface.cpp)
foreach(list IN ITEMS LANGTON_RULE_READER_SOURCES LANGTON_CORE_SOURCES LANGTON_DRIVER_SOURCES
                      LANGTON_HEADLESS_SOURCES)
  list(TRANSFORM ${list} PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
endforeach()

# The file source of a system, posix or win32 (src/files/FileSource.h), into the variable named.
function(LangtonFileSource system variable)
  set(${variable} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/files/${system}/FileSource.cpp PARENT_SCOPE)
endfunction()

# The browser build's program: langton.js and langton.wasm in site/ with the page and the rule file,
# a folder that any static web server serves as it is. The page's worker starts with start.js, which
# loads langton.js; worker-end.js, the last lines of langton.js, tells start.js that all of it ran. The
# page's scripts go into site/ without their comment lines (PageFile.cmake), which keeps the whole within
# the size budget.
#
# ASYNCIFY lets the one loop of the driver wait for animation frames. No indirect call leads to such
# a wait, so those are left uninstrumented, which keeps the module small. The heap has a fixed size
# (the grids and the two frames need about 4 MB), so the ImageData over it stays valid. The program
# allocates at start-up, not per frame, so the small allocator does; and the page hands the module only
# what worker.js uses of the loader's options.
set(LANGTON_WEB_DIR ${CMAKE_SOURCE_DIR}/src/display/web)
set(LANGTON_WEB_PAGE index.html page.css page.js start.js)
target_link_options(langton PRIVATE
  -sASYNCIFY -sASYNCIFY_IGNORE_INDIRECT=1 -sEXIT_RUNTIME=1 -sINITIAL_MEMORY=16MB -sALLOW_MEMORY_GROWTH=0
  -sENVIRONMENT=worker -sEXPORTED_RUNTIME_METHODS=ccall
  "-sINCOMING_MODULE_JS_API=[instantiateWasm,noInitialRun,onRuntimeInitialized,onExit,onAbort]"
  -sMALLOC=emmalloc -sTEXTDECODER=2
  # Quoted: SHELL: splits at spaces, a folder's too.
  "SHELL:--pre-js \"${LANGTON_WEB_DIR}/worker.js\"" "SHELL:--post-js \"${LANGTON_WEB_DIR}/worker-end.js\"")
# The page's files too, so that a change of the page alone is copied.
list(TRANSFORM LANGTON_WEB_PAGE PREPEND ${LANGTON_WEB_DIR}/ OUTPUT_VARIABLE LANGTON_WEB_PAGE_PATHS)
set_property(TARGET langton APPEND PROPERTY LINK_DEPENDS ${LANGTON_WEB_DIR}/worker.js
             ${LANGTON_WEB_DIR}/worker-end.js ${LANGTON_WEB_PAGE_PATHS})
set_target_properties(langton PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/site)
foreach(page_file IN LISTS LANGTON_WEB_PAGE)
  add_custom_command(TARGET langton POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -DFROM=${LANGTON_WEB_DIR}/${page_file}
                             -DTO=$<TARGET_FILE_DIR:langton>/${page_file} -P ${CMAKE_CURRENT_LIST_DIR}/PageFile.cmake)
endforeach()

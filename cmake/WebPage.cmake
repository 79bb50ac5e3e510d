# The browser build's program: langton.js and langton.wasm in site/ with the page and the rule file,
# a folder that any static web server serves as it is. langton.js runs in the page's worker.
#
# ASYNCIFY lets the one loop of the driver wait for animation frames. No indirect call leads to such
# a wait, so those are left uninstrumented, which keeps the module small. The heap has a fixed size
# (the grids and the two frames need about 4 MB), so the ImageData over it stays valid. The program
# allocates at start-up, not per frame, so the small allocator does; and the page hands the module only
# what worker.js uses of the loader's options.
set(LANGTON_WEB_DIR ${CMAKE_SOURCE_DIR}/src/display/web)
target_link_options(langton PRIVATE
  -sASYNCIFY -sASYNCIFY_IGNORE_INDIRECT=1 -sEXIT_RUNTIME=1 -sINITIAL_MEMORY=16MB -sALLOW_MEMORY_GROWTH=0
  -sENVIRONMENT=worker -sEXPORTED_RUNTIME_METHODS=ccall
  "-sINCOMING_MODULE_JS_API=[instantiateWasm,noInitialRun,onRuntimeInitialized,onExit,onAbort]"
  -sMALLOC=emmalloc -sTEXTDECODER=2
  "SHELL:--pre-js \"${LANGTON_WEB_DIR}/worker.js\"") # quoted: SHELL: splits at spaces, a folder's too
# index.html too, so that a change of the page alone is copied.
set_property(TARGET langton APPEND PROPERTY LINK_DEPENDS ${LANGTON_WEB_DIR}/worker.js ${LANGTON_WEB_DIR}/index.html)
set_target_properties(langton PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/site)
add_custom_command(TARGET langton POST_BUILD
                   COMMAND ${CMAKE_COMMAND} -E copy_if_different ${LANGTON_WEB_DIR}/index.html
                           $<TARGET_FILE_DIR:langton>/index.html)

# An executable as a packager ships it: linked without the sections nothing uses and
# stripped of its symbols and debug sections. What was stripped goes to
# "<file name>.debug" beside it, which the executable names in its .gnu_debuglink
# section: a debugger finds it there, and the benchmark reads its symbols to tell
# what takes the room.
function(stovel_shipped_executable target)
  target_link_options(${target} PRIVATE -Wl,--gc-sections)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}>
            $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${CMAKE_STRIP} --strip-all $<TARGET_FILE_NAME:${target}>
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
            $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    COMMENT "Stripping $<TARGET_FILE_NAME:${target}>; its debug information goes beside it"
    VERBATIM)
endfunction()

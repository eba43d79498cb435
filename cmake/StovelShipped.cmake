# An executable as a packager ships it: linked without the sections nothing uses and
# stripped of its symbols and debug sections. What was stripped goes to
# "<file name>.debug" beside it, which the executable names in its .gnu_debuglink
# section: a debugger finds it there, and the benchmark reads its symbols to tell
# what takes the room.
#
# The linker writes no time into a Windows executable's headers (the link options of
# the top-level CMakeLists.txt), and objcopy and strip, which would write
# SOURCE_DATE_EPOCH or the time of the build, write none either: so the same sources
# give the same file whenever they are built, an incremental build as a fresh one.
#
# A Windows executable is then padded to the length a signature pads it to (see
# tools/pad-executable.sh), so that a signed copy whose signature is removed is the
# shipped file again.
function(stovel_shipped_executable target)
  target_link_options(${target} PRIVATE -Wl,--gc-sections)
  set(padding)
  if(WIN32)
    set(padding COMMAND ${PROJECT_SOURCE_DIR}/tools/pad-executable.sh $<TARGET_FILE_NAME:${target}>)
  endif()
  set(untimed ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${untimed} ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}>
            $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${untimed} ${CMAKE_STRIP} --strip-all $<TARGET_FILE_NAME:${target}>
    COMMAND ${untimed} ${CMAKE_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
            $<TARGET_FILE_NAME:${target}>
    ${padding}
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    COMMENT "Stripping $<TARGET_FILE_NAME:${target}>; its debug information goes beside it"
    VERBATIM)
endfunction()

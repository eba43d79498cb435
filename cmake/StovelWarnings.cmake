# Our own targets build warning-free with -Wall -Wextra; third-party code keeps its flags.
# Source paths are recorded relative to the project root in error locations and traces.
function(stovel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror
    -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
endfunction()

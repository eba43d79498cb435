# Our own targets build warning-free with -Wall -Wextra; third-party code keeps its flags.
function(stovel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

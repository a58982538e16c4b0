# SPDX-License-Identifier: Apache-2.0
# Warnings are per target, so that third-party code built alongside is not held to them.
function(imfilter_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion)
  if(IMFILTER_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

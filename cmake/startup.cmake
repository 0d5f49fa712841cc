# db_fast_start(TARGET): links a program so that it starts quickly. Most of a small frame's time
# is start-up, and most of a C++ program's start-up is the dynamic linker resolving the C++
# runtime's symbols: linked in statically, rgl starts in 1.3 M instructions instead of 3.1 M.
# Nothing C++ crosses into what such a program loads later (rgl's modules and Embree speak C),
# so each may keep the shared runtime. Sanitizer builds keep the shared runtime their tools
# expect.
function(db_fast_start target)
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT DB_SANITIZE AND NOT DB_FUZZ)
        target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc
                            -Wl,-O1,--as-needed,--hash-style=gnu)
    endif()
endfunction()

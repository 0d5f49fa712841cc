# Warnings and sanitizers live in an interface target that every project target links privately.
add_library(db_warnings INTERFACE)
add_library(db::warnings ALIAS db_warnings)
target_compile_options(db_warnings INTERFACE -Wall -Wextra -Wpedantic)

if(DB_SANITIZE)
    # Sanitizers must reach every object, third-party test mains included, so they are global.
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined)
    # Every program, however it is started, carries the runtime's default options.
    target_sources(db_warnings INTERFACE
        $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${CMAKE_CURRENT_LIST_DIR}/sanitizer_options.c>)
endif()

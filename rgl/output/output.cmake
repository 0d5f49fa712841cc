# Third-party libraries of the output stage: libpng always, SDL2 for the window when present.
# Included by rgl/CMakeLists.txt after the target rgl_output exists.

find_package(PNG REQUIRED)
target_link_libraries(rgl_output PRIVATE PNG::PNG)

# SDL2 is optional: without it rgl still writes PNGs and draws on the terminal, and the window
# call reports that it was built without SDL2.
option(RGL_WITH_SDL2 "Show the frame in an SDL2 window when SDL2 is found" ON)
set(rgl_sdl2_target "")
if(RGL_WITH_SDL2)
    find_package(SDL2 CONFIG QUIET)
    if(TARGET SDL2::SDL2)
        set(rgl_sdl2_target SDL2::SDL2)
    else()
        find_package(PkgConfig QUIET)
        if(PKG_CONFIG_FOUND)
            pkg_check_modules(RGL_SDL2 QUIET IMPORTED_TARGET sdl2)
            if(RGL_SDL2_FOUND)
                set(rgl_sdl2_target PkgConfig::RGL_SDL2)
            endif()
        endif()
    endif()
endif()

if(rgl_sdl2_target)
    target_link_libraries(rgl_output PRIVATE ${rgl_sdl2_target})
    target_compile_definitions(rgl_output PRIVATE RGL_HAVE_SDL2=1)
    message(STATUS "rgl: window output with SDL2 (${rgl_sdl2_target})")
else()
    message(STATUS "rgl: SDL2 not found (or RGL_WITH_SDL2=OFF): building without the window")
endif()

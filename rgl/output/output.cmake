# Third-party libraries of the output stage: zlib for the PNGs written, libpng for those read
# (png_reader.cpp: a program that only writes them does not load it), SDL2 for the window when
# present. Included by rgl/CMakeLists.txt after the target rgl_output exists.

find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
target_link_libraries(rgl_output PRIVATE ZLIB::ZLIB PNG::PNG)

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

target_link_libraries(rgl_output PRIVATE ${CMAKE_DL_LIBS})
if(rgl_sdl2_target)
    # The window lives in a module that rgl loads only to open a window, beside the programs,
    # so that writing a PNG does not load SDL2 and the fifty libraries it pulls in.
    add_library(rgl_window_sdl MODULE ${CMAKE_CURRENT_SOURCE_DIR}/output/sdl/window_sdl.cpp)
    target_include_directories(rgl_window_sdl PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(rgl_window_sdl PRIVATE ${rgl_sdl2_target} db::warnings)
    set_target_properties(rgl_window_sdl PROPERTIES
        PREFIX "" OUTPUT_NAME rgl-window-sdl
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
        CXX_VISIBILITY_PRESET hidden)
    add_dependencies(rgl_output rgl_window_sdl)
    target_compile_definitions(rgl_output PRIVATE
        RGL_HAVE_SDL2=1 RGL_WINDOW_MODULE_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
    message(STATUS "rgl: window output with SDL2 (${rgl_sdl2_target})")
else()
    message(STATUS "rgl: SDL2 not found (or RGL_WITH_SDL2=OFF): building without the window")
endif()

# TIFF and OpenEXR files: their writers live in a module that rgl loads the first time it writes
# one, beside the programs. Linked into rgl, libtiff and OpenEXR with the libraries they pull
# in added some 3 ms to every start-up, the drilled ball's PNG included.
find_package(TIFF REQUIRED)
find_package(OpenEXR CONFIG REQUIRED)
add_library(rgl_formats MODULE
    ${CMAKE_CURRENT_SOURCE_DIR}/output/formats/tiff_file.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/output/formats/exr_file.cpp)
target_include_directories(rgl_formats PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(rgl_formats PRIVATE TIFF::TIFF OpenEXR::OpenEXR db::warnings)
set_target_properties(rgl_formats PROPERTIES
    PREFIX "" OUTPUT_NAME rgl-formats
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
    CXX_VISIBILITY_PRESET hidden)
add_dependencies(rgl_output rgl_formats)
target_compile_definitions(rgl_output PRIVATE
    RGL_FORMATS_MODULE_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
install(TARGETS rgl_formats LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR})

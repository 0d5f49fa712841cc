# Writing a finished 640x480 frame to a PNG file: the drilled ball, and an empty frame.
db_add_bench(output_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/output_bench.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../tests/rgl/render/test_scenes.cpp
    LIBS rgl::output)
target_include_directories(output_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../tests/rgl/render)

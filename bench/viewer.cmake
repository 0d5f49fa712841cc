# The viewer's passes while the camera moves, at the window's size with two render threads.
db_add_bench(viewer_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/viewer_bench.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../tests/rgl/render/test_scenes.cpp
    LIBS rgl::app)
target_include_directories(viewer_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../tests/rgl/render)

# Render times of the drilled ball and of grids of drilled balls, scenes built in code.
db_add_bench(render_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_bench.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../tests/rgl/render/test_scenes.cpp
    LIBS rgl::render)
target_include_directories(render_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../tests/rgl/render)

# From WorldEnd to the first traced ray: the solid trees, the shapes and the hierarchies made
# from a loaded scene, on the grids ball-grid writes.
db_add_bench(prepare_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/prepare_bench.cpp
    LIBS rgl::scene rgl::render)
target_compile_definitions(prepare_bench PRIVATE DB_BALL_GRID="$<TARGET_FILE:ball-grid>")
add_dependencies(prepare_bench ball-grid)

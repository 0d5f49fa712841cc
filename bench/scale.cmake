# ball-grid writes the N-ball scenes; process_bench times whole rgl and drilled-ball runs on
# them, from process start to written PNG, and reports each run's peak resident size.
add_executable(ball-grid ${CMAKE_CURRENT_LIST_DIR}/ball_grid.cpp)
target_link_libraries(ball-grid PRIVATE drilled_ball_model db::warnings)
set_target_properties(ball-grid PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

db_add_bench(process_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/process_bench.cpp)
target_compile_definitions(process_bench PRIVATE
    DB_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
    DB_BALL_GRID="$<TARGET_FILE:ball-grid>")
add_dependencies(process_bench ball-grid rgl drilled-ball)
# mesh-scene writes the mesh scenes: a torus of N triangles (RIB, and POV-Ray mesh2 for the
# side-by-side timing) or of N subdivision quads.
add_executable(mesh-scene ${CMAKE_CURRENT_LIST_DIR}/mesh_scene.cpp)
target_link_libraries(mesh-scene PRIVATE db::warnings)
set_target_properties(mesh-scene PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_compile_definitions(process_bench PRIVATE DB_MESH_SCENE="$<TARGET_FILE:mesh-scene>"
    DB_BALL_POV="${CMAKE_CURRENT_LIST_DIR}/drilled_ball.pov")
add_dependencies(process_bench mesh-scene)
# curve-scene writes the curve and point scenes: a head of N hairs or a cloud of N points (RIB,
# and POV-Ray sphere sweeps or spheres for the side-by-side timing).
add_executable(curve-scene ${CMAKE_CURRENT_LIST_DIR}/curve_scene.cpp)
target_link_libraries(curve-scene PRIVATE db::warnings)
set_target_properties(curve-scene PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_compile_definitions(process_bench PRIVATE DB_CURVE_SCENE="$<TARGET_FILE:curve-scene>")
add_dependencies(process_bench curve-scene)
# patch-scene writes the NURBS torus of N bicubic patches (RIB, and POV-Ray bicubic_patch
# objects for the side-by-side timing).
add_executable(patch-scene ${CMAKE_CURRENT_LIST_DIR}/patch_scene.cpp)
target_link_libraries(patch-scene PRIVATE db::warnings)
set_target_properties(patch-scene PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_compile_definitions(process_bench PRIVATE DB_PATCH_SCENE="$<TARGET_FILE:patch-scene>")
add_dependencies(process_bench patch-scene)

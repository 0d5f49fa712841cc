# Retained objects: reading N instances of one small object into a scene, against the same
# scene written out inline, with the scene's own memory per instance.
db_add_bench(instances_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/instances_bench.cpp
    LIBS rgl::scene)

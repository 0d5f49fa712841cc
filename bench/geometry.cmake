# Cost of the per-ray geometry: line crossings of each surface, and the span work of a solid.
db_add_bench(geometry_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/geometry_bench.cpp
    LIBS rgl::geometry)

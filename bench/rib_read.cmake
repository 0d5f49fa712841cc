# Reading RIB: lexer and parser alone, and the whole loader into a Scene; ASCII, binary and gzip.
find_package(ZLIB REQUIRED)
db_add_bench(rib_read_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/rib_read_bench.cpp
    LIBS rgl::scene ribout::ribout drilled_ball_model ZLIB::ZLIB)

# Writing RIB from the client library.
db_add_bench(ribout_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ribout_write_bench.cpp LIBS ribout::ribout)
# The mesh benchmark writes through the request API, which is internal.
target_include_directories(ribout_bench PRIVATE ${PROJECT_SOURCE_DIR}/libribout/src)

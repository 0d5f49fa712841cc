# Writing RIB from the client library.
db_add_bench(ribout_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ribout_write_bench.cpp LIBS ribout::ribout)

# Run by ctest (see CMakeLists.txt): install, check the layout, build and run two programs.
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}\n${err}")
    endif()
    set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${SCRATCH})
set(prefix ${SCRATCH}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(lib ${prefix}/${LIBDIR})
foreach(path
        ${prefix}/${INCLUDEDIR}/ri.h
        ${lib}/libribout.a
        ${lib}/libribout.so.${VERSION}
        ${lib}/libribout.so.${SOVERSION}
        ${lib}/libribout.so
        ${lib}/cmake/ribout/riboutConfig.cmake
        ${lib}/cmake/ribout/riboutConfigVersion.cmake
        ${lib}/pkgconfig/ribout.pc
        ${prefix}/${BINDIR}/rgl
        ${prefix}/${BINDIR}/drilled-ball)
    if(NOT EXISTS ${path})
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()

set(expected "##RenderMan RIB-Structure 1.0\nversion 3.03\nWorldBegin\nSphere 1 -1 1 360\nWorldEnd\n")
function(check_output program)
    # It runs with the installed shared library, found by its soname.
    run(readelf -d ${program})
    if(NOT run_output MATCHES "NEEDED[^\n]*libribout\\.so\\.${SOVERSION}]")
        message(FATAL_ERROR "${program} does not need libribout.so.${SOVERSION}:\n${run_output}")
    endif()
    run(${program} ${SCRATCH}/out.rib)
    file(READ ${SCRATCH}/out.rib text)
    if(NOT text STREQUAL expected)
        message(FATAL_ERROR "${program} wrote:\n${text}\nexpected:\n${expected}")
    endif()
    # In binary the header stays ASCII; a request definition (0xCC) follows it.
    run(${program} ${SCRATCH}/out.bin binary)
    file(READ ${SCRATCH}/out.bin head LIMIT 43)
    file(READ ${SCRATCH}/out.bin first HEX OFFSET 43 LIMIT 1)
    if(NOT head STREQUAL "##RenderMan RIB-Structure 1.0\nversion 3.03\n" OR NOT first STREQUAL "cc")
        message(FATAL_ERROR "${program} wrote a binary stream starting '${head}' then ${first}")
    endif()
endfunction()

# pkg-config, against the installed copy only.
set(ENV{PKG_CONFIG_PATH} ${lib}/pkgconfig)
run(${PKG_CONFIG} --cflags --libs ribout)
separate_arguments(flags UNIX_COMMAND "${run_output}")
run(${C_COMPILER} -std=c99 -Wall -Wextra -Werror ${SOURCE_DIR}/hello.c ${flags}
    -Wl,-rpath,${lib} -o ${SCRATCH}/hello_pkgconfig)
check_output(${SCRATCH}/hello_pkgconfig)

# find_package(ribout), with nothing but the scratch prefix to find it in.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${SCRATCH}/consumer -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run(${CMAKE_COMMAND} --build ${SCRATCH}/consumer)
check_output(${SCRATCH}/consumer/hello)

# Driven by ctest (see CMakeLists.txt beside it): a fresh install into
# KX_WORK_DIR/prefix, a clip, the host (and a SIMD services library) built
# against the install through find_package, the host once more through
# pkg-config, and both runs. The work folder is
# removed when everything passed and kept for a look otherwise.
cmake_minimum_required(VERSION 3.25)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}\n${err}")
  endif()
  message(STATUS "${what}: ok")
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${KX_WORK_DIR}/prefix)
file(REMOVE_RECURSE ${KX_WORK_DIR})
file(MAKE_DIRECTORY ${KX_WORK_DIR})

run("install" ${CMAKE_COMMAND} --install ${KX_BUILD_DIR} --prefix ${prefix})
file(REAL_PATH ${prefix} real_prefix)
foreach(file IN ITEMS lib/libkestrix.so lib/libkestrix_com.so include/KestrixAPI/KestrixAPI.h
    include/KestrixAPI/kestrix_com.h include/KestrixAPI/kestrix_decoder_services.h
    include/KestrixAPI/kestrix_simd_services.h lib/cmake/KestrixAPI/KestrixAPIConfig.cmake lib/pkgconfig/kestrix.pc)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the install has no ${file}")
  endif()
endforeach()

# The clip and the picture of its frame 0 from the in-tree library, with the
# size and frame count the host is told to expect; on a processor with AVX2
# the installed library must also find its AVX2 services library.
set(clip ${KX_WORK_DIR}/clip.ktrx)
set(reference ${KX_WORK_DIR}/frame0.rgba)
run("writing the clip" ${KX_CLIP_TOOL} ${clip} ${reference})
string(STRIP "${run_output}" expected)
separate_arguments(expected UNIX_COMMAND "${expected}")
list(APPEND expected ${reference})
file(STRINGS /proc/cpuinfo avx2_flags REGEX "^flags.* avx2( |$)" LIMIT_COUNT 1)
if(KX_AVX2_SERVICES_BUILT AND avx2_flags)
  list(APPEND expected AVX2)
endif()

# The host as a CMake project of its own.
set(configure ${CMAKE_COMMAND} -S ${KX_HOST_SOURCE_DIR} -B ${KX_WORK_DIR}/host -G ${KX_GENERATOR}
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${KX_CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${KX_CXX_FLAGS}"
  -DCMAKE_BUILD_TYPE=RelWithDebInfo)
if(KX_MAKE_PROGRAM)
  list(APPEND configure -DCMAKE_MAKE_PROGRAM=${KX_MAKE_PROGRAM})
endif()
if(KX_CXX_LAUNCHER)
  list(APPEND configure -DCMAKE_CXX_COMPILER_LAUNCHER=${KX_CXX_LAUNCHER})
endif()
run("configuring the host against the install" ${configure})
run("building the host and the services library" ${CMAKE_COMMAND} --build ${KX_WORK_DIR}/host)
run("running the host" ${KX_WORK_DIR}/host/kestrix_tiny_host ${clip} ${expected})
message(STATUS "${run_output}")
if(NOT run_output MATCHES "library ${real_prefix}/lib/libkestrix.so")
  message(FATAL_ERROR "the host did not run on the installed library")
endif()

# The same host from the pkg-config flags alone.
find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/lib/pkgconfig)
run("pkg-config --modversion" ${PKG_CONFIG} --modversion kestrix)
string(STRIP "${run_output}" version)
if(NOT version STREQUAL KX_VERSION)
  message(FATAL_ERROR "pkg-config gives version ${version}, the build is ${KX_VERSION}")
endif()
run("pkg-config --cflags --libs" ${PKG_CONFIG} --cflags --libs kestrix)
separate_arguments(flags UNIX_COMMAND "${run_output}")
run("pkg-config --variable=libdir" ${PKG_CONFIG} --variable=libdir kestrix)
string(STRIP "${run_output}" libdir)
separate_arguments(cxx_flags UNIX_COMMAND "${KX_CXX_FLAGS}")
run("building the host with the pkg-config flags" ${KX_CXX_LAUNCHER} ${KX_CXX_COMPILER} -std=c++17 -Wall -Wextra
  -pedantic -Werror -pthread ${cxx_flags} ${KX_HOST_SOURCE_DIR}/tiny_host.cpp ${flags} -Wl,-rpath,${libdir}
  -o ${KX_WORK_DIR}/pkg-config-host)
run("running the pkg-config host" ${KX_WORK_DIR}/pkg-config-host ${clip} ${expected})
if(NOT run_output MATCHES "library ${real_prefix}/lib/libkestrix.so")
  message(FATAL_ERROR "the pkg-config host did not run on the installed library")
endif()

file(REMOVE_RECURSE ${KX_WORK_DIR})

# What `cmake --install` puts where a third-party host finds it: the shared
# library with a versioned SONAME (and its unversioned name, which hosts
# dlopen), the COM run time, the SIMD services libraries beside them (the
# library looks for those in its own folder), the public headers, a CMake
# package (find_package(KestrixAPI) gives KestrixAPI::kestrix) and a
# pkg-config file (kestrix.pc).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Both shared libraries are lib<name>.so.<major>.<minor> with the SONAME
# lib<name>.so.<major>, and the unversioned name as a link to it.
set_target_properties(kestrix_shared kestrix_com PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR})

set(KX_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/KestrixAPI)
set(KX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/KestrixAPI)

install(TARGETS kestrix_shared kestrix_com
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The services libraries are loaded from the library's own folder.
foreach(services IN ITEMS VektaneAVX VektaneAVX2)
  if(TARGET ${services})
    install(TARGETS ${services} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
endforeach()
# The public headers: the interfaces, the COM types, the decoder services a
# factory answers for IKestrixDecoderServices, and the interface a SIMD
# services library implements.
install(FILES ${KX_API_HEADER} ${CMAKE_CURRENT_SOURCE_DIR}/include/kestrix_com.h
  ${CMAKE_CURRENT_SOURCE_DIR}/include/kestrix_decoder_services.h
  ${CMAKE_CURRENT_SOURCE_DIR}/include/kestrix_simd_services.h
  DESTINATION ${KX_INSTALL_INCLUDEDIR})

set(KX_LIBRARY_FILE libkestrix.so.${PROJECT_VERSION})
set(KX_LIBRARY_SONAME libkestrix.so.${PROJECT_VERSION_MAJOR})
set(KX_COM_FILE libkestrix_com.so.${PROJECT_VERSION})
set(KX_COM_SONAME libkestrix_com.so.${PROJECT_VERSION_MAJOR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KestrixAPIConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/package/KestrixAPIConfig.cmake
  INSTALL_DESTINATION ${KX_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR KX_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/package/KestrixAPIConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/KestrixAPIConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/package/KestrixAPIConfigVersion.cmake
  DESTINATION ${KX_INSTALL_CMAKEDIR})

# The pkg-config file finds the prefix from its own folder, so that an
# install under another prefix (cmake --install --prefix) stays usable.
file(RELATIVE_PATH KX_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" KX_PC_TO_PREFIX "${KX_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/kestrix.pc.in ${CMAKE_CURRENT_BINARY_DIR}/package/kestrix.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/kestrix.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

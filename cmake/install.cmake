# Installs the shared library and its headers, with a CMake package and a pkg-config file.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/kelvo)

install(TARGETS kelvo EXPORT kelvo INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/kelvo TYPE INCLUDE)
# NOTICE says that the licences in licenses/ go with every copy of the library: share/doc/kelvo holds both.
install(FILES NOTICE TYPE DOC)
install(DIRECTORY licenses TYPE DOC)

install(EXPORT kelvo NAMESPACE kelvo:: FILE kelvo-config.cmake DESTINATION ${package_dir})
write_basic_package_version_file(kelvo-config-version.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kelvo-config-version.cmake DESTINATION ${package_dir})

# Paths relative to the file itself stay right under `cmake --install --prefix`.
cmake_path(RELATIVE_PATH CMAKE_INSTALL_FULL_INCLUDEDIR BASE_DIRECTORY ${CMAKE_INSTALL_FULL_LIBDIR}
    OUTPUT_VARIABLE includedir_from_libdir)
configure_file(cmake/kelvo.pc.in kelvo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kelvo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

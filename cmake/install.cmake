# What `cmake --install` puts where: the tool, the shared and the static
# library, the public headers, a CMake package, a pkg-config file, the
# plug-in, the manual page, the bash completion and the licence.
include(CMakePackageConfigHelpers)

set(IMAGE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/image)
set(IMAGE_INSTALL_PLUGINDIR ${CMAKE_INSTALL_LIBDIR}/image)

# The installed tool finds the library beside it wherever the tree is put
# (a staged install, the package's /usr).
if(NOT WIN32 AND NOT APPLE)
  file(RELATIVE_PATH IMAGE_BIN_TO_LIB /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
  set_target_properties(image PROPERTIES INSTALL_RPATH "$ORIGIN/${IMAGE_BIN_TO_LIB}")
endif()
install(TARGETS image RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS imagecore_shared imagecore_static EXPORT imageTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Only the public tree: #include <image/image.h> (C), <image/image.hpp> (C++).
install(DIRECTORY include/image/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/image
  FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
install(FILES ${PROJECT_BINARY_DIR}/include/image/version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/image)

# The plug-in is a file for hosts to load from <libdir>/image/, not to link:
# the package names it image::imagemodule so that $<TARGET_FILE:...> finds it.
if(TARGET imagemodule)
  install(TARGETS imagemodule EXPORT imageTargets
    LIBRARY DESTINATION ${IMAGE_INSTALL_PLUGINDIR}
    RUNTIME DESTINATION ${IMAGE_INSTALL_PLUGINDIR})
  # The plug-in's header for hosts, beside the library's public tree, not in it.
  install(FILES module/trace.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/image-module)
endif()

install(EXPORT imageTargets NAMESPACE image:: FILE imageTargets.cmake
  DESTINATION ${IMAGE_INSTALL_CMAKEDIR})
configure_package_config_file(cmake/imageConfig.cmake.in
  ${PROJECT_BINARY_DIR}/imageConfig.cmake
  INSTALL_DESTINATION ${IMAGE_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/imageConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/imageConfig.cmake ${PROJECT_BINARY_DIR}/imageConfigVersion.cmake
  LICENSE DESTINATION ${IMAGE_INSTALL_CMAKEDIR})

# pkg-config: paths relative to the .pc file where the install dirs are
# relative, so a staged or moved install works; absolute dirs stay absolute.
foreach(kind IN ITEMS LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(IMAGE_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(IMAGE_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(IMAGE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH IMAGE_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
  string(REGEX REPLACE "/$" "" IMAGE_PC_TO_PREFIX "${IMAGE_PC_TO_PREFIX}")
  set(IMAGE_PC_PREFIX "\${pcfiledir}/${IMAGE_PC_TO_PREFIX}")
endif()
configure_file(cmake/image.pc.in ${PROJECT_BINARY_DIR}/image.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/image.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES doc/image.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES completion/image.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME image)
install(FILES README.md LICENSE doc/trace.md doc/c-api.md doc/cpp-api.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Where Debian looks for a package's licence.
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

# What `cmake --install` puts where: the tool, the module, the core library
# with its headers, a CMake package, a pkg-config file, the manual page and
# the bash completion.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Users of the installed library get the same language level and the same
# floating-point contract as the library itself (results depend on it).
target_compile_features(imagecore PUBLIC cxx_std_20)
target_compile_options(imagecore INTERFACE $<INSTALL_INTERFACE:-ffp-contract=off>)

set(IMAGE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/image)
set(IMAGE_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/image)

install(TARGETS image RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS imagecore EXPORT imageTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${IMAGE_INSTALL_INCLUDEDIR})

# Headers keep their folders: #include "image/image.h", "bmp/bmp.h", ...
foreach(dir IN ITEMS image bmp codec filters resample cli)
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${dir})
    install(DIRECTORY ${dir}/ DESTINATION ${IMAGE_INSTALL_INCLUDEDIR}/${dir}
      FILES_MATCHING PATTERN "*.h")
  endif()
endforeach()

# The module is a file for hosts to load, not to link: the package names it
# image::imagemodule so that $<TARGET_FILE:image::imagemodule> finds it.
if(TARGET imagemodule)
  install(TARGETS imagemodule EXPORT imageTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES module/trace.h DESTINATION ${IMAGE_INSTALL_INCLUDEDIR}/module)
endif()

install(EXPORT imageTargets NAMESPACE image:: FILE imageTargets.cmake
  DESTINATION ${IMAGE_INSTALL_CMAKEDIR})
configure_package_config_file(cmake/imageConfig.cmake.in
  ${PROJECT_BINARY_DIR}/imageConfig.cmake
  INSTALL_DESTINATION ${IMAGE_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/imageConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/imageConfig.cmake ${PROJECT_BINARY_DIR}/imageConfigVersion.cmake
  DESTINATION ${IMAGE_INSTALL_CMAKEDIR})

# pkg-config: paths relative to the .pc file, so a staged or moved install works.
file(RELATIVE_PATH IMAGE_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
string(REGEX REPLACE "/$" "" IMAGE_PC_TO_PREFIX "${IMAGE_PC_TO_PREFIX}")
configure_file(cmake/image.pc.in ${PROJECT_BINARY_DIR}/image.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/image.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES doc/image.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES completion/image.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME image)
install(FILES README.md doc/trace.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

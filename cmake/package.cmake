# `cpack -G DEB` in the build folder: image_<version>_<arch>.deb with the
# tool, the shared and static library, the public headers, the CMake
# package, the .pc file, the manual page, the completion, the plug-in and
# the imagecore Python package; its dependencies come from dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME image)
set(CPACK_PACKAGE_VENDOR "The image authors")
set(CPACK_PACKAGE_CONTACT "The image authors <authors@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shlibs file and the ldconfig trigger for libimagecore.so.0.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The Python package needs no more than the library; these widen it.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3 (>= 3.9), python3-numpy, python3-pil, python3-distributed")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${PROJECT_DESCRIPTION}.
 Every result is defined to the bit. The package holds the image tool, the
 libimagecore library (shared and static) with its C header image/image.h and
 C++ header image/image.hpp, a CMake package and a pkg-config file, and the
 Trace plug-in in /usr/lib/image/, and the imagecore package for Python 3
 (/usr/lib/python3/dist-packages/imagecore), with NumPy and Pillow support
 and batch work on one machine or a Dask cluster. Licence: MIT.")

include(CPack)

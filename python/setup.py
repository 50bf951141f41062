"""Installs the package with the built library inside it.

The library is taken from IMAGECORE_LIBRARY (its file) or from the build
folder IMAGECORE_BUILD_DIR (default: ../build, where the README's build puts
it). Without either the package installs alone and finds the library at run
time through IMAGECORE_LIBRARY.
"""

import os
import shutil
import sys
from pathlib import Path

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

HERE = Path(__file__).resolve().parent

if sys.platform == "win32":
    NAMES = ["libimagecore.dll", "imagecore.dll"]
elif sys.platform == "darwin":
    NAMES = ["libimagecore.0.dylib", "libimagecore.dylib"]
else:
    NAMES = ["libimagecore.so.0", "libimagecore.so"]


def built_library():
    named = os.environ.get("IMAGECORE_LIBRARY")
    if named:
        if not Path(named).is_file():
            sys.exit(f"setup.py: IMAGECORE_LIBRARY names {named}, which is not a file")
        return Path(named)
    folder = Path(os.environ.get("IMAGECORE_BUILD_DIR", HERE.parent / "build"))
    for where in (folder, folder / "lib", folder / "bin"):
        for name in NAMES:
            if (where / name).is_file():
                return where / name
    return None


LIBRARY = built_library()


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        if LIBRARY is None:
            print("setup.py: no built library found; the package will need IMAGECORE_LIBRARY", file=sys.stderr)
            return
        # Under the name the package looks for, following the symbolic links of a build tree.
        target = Path(self.build_lib) / "imagecore" / NAMES[0]
        shutil.copyfile(LIBRARY, target)
        print(f"setup.py: bundling {LIBRARY} as {target}", file=sys.stderr)


class WithLibrary(Distribution):
    def has_ext_modules(self):
        # A bundled library makes the wheel one platform's.
        return LIBRARY is not None


setup(cmdclass={"build_py": BuildWithLibrary}, distclass=WithLibrary)

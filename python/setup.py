"""Builds the quillform package with the project's CMake.

    pip install ./python --no-build-isolation
    python3 setup.py sdist            # dist/quillform-<version>.tar.gz
    pip install quillform-<version>.tar.gz --no-build-isolation

The native module is built by CMake (Release, quillform only: no tests, no
forum2md) for the interpreter that runs this script, and copied next to
quillform/__init__.py. The C++ sources are the project one level up, or in a
source distribution the copy of them it carries in cpp/. Needs cmake, a
C++20 compiler, pybind11-dev, the interpreter's headers (python3-dev),
setuptools and wheel, and the -dev packages of gumbo, re2, curl and
utf8proc; nothing is downloaded.
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.sdist import sdist

HERE = Path(__file__).resolve().parent
# Where a source distribution keeps its copy of the C++ sources.
VENDORED = HERE / "cpp"
SOURCE = VENDORED if (VENDORED / "CMakeLists.txt").is_file() else HERE.parent

# What CMake needs to build the module, relative to SOURCE: the top-level
# project, the libraries, the command's parts the module shares, the module.
CPP_TREES = ["cmake", "base", "dom", "converter", "include", "cmd/quillform", "python/quillform"]
CPP_FILES = ["CMakeLists.txt", "LICENSE", "cmd/CMakeLists.txt", "python/CMakeLists.txt", "python/module.cc"]
# Tests and their data stay out.
CPP_IGNORED = shutil.ignore_patterns("*_test.cc", "testing.h", "__pycache__", "*.pyc")


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("JOBS") or str(os.cpu_count() or 1)
        subprocess.run(
            ["cmake", "-S", str(SOURCE), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
             "-DFORUM2MD_TESTS=OFF", "-DFORUM2MD_TOOL=OFF", "-DQUILLFORM_SHARED=OFF",
             "-DFORUM2MD_PYTHON=ON", f"-DPython3_EXECUTABLE={sys.executable}"],
            check=True)
        subprocess.run(["cmake", "--build", str(build), "-j", jobs, "--target", "quillform_python"], check=True)
        built = next((build / "python" / "quillform").glob("_quillform*.so"))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


class SourceDistribution(sdist):
    """Puts the C++ sources into the distribution (cpp/), so that it builds
    by itself, and the licence at its top."""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        target = Path(base_dir) / "cpp"
        for tree in CPP_TREES:
            shutil.copytree(SOURCE / tree, target / tree, ignore=CPP_IGNORED, dirs_exist_ok=True)
        for name in CPP_FILES:
            (target / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(SOURCE / name, target / name)
        shutil.copyfile(SOURCE / "LICENSE", Path(base_dir) / "LICENSE")


def version():
    for line in (SOURCE / "CMakeLists.txt").read_text().splitlines():
        if line.startswith("project(") and " VERSION " in line:
            return line.split(" VERSION ")[1].split()[0]
    return "0"


setup(
    name="quillform",
    version=version(),
    description="HTML to Markdown: CommonMark, GFM and faithful rule sets",
    packages=["quillform"],
    package_data={"quillform": ["*.pyi", "py.typed"]},
    ext_modules=[Extension("quillform._quillform", sources=[])],
    license="MIT",
    cmdclass={"build_ext": CMakeBuild, "sdist": SourceDistribution},
    python_requires=">=3.9",
    zip_safe=False,
)

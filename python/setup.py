"""Builds the quillform package with the project's CMake.

    pip install ./python --no-build-isolation

The native module is built by CMake from the sources one level up (Release,
without tests), for the interpreter that runs this script, and copied next
to quillform/__init__.py. Needs cmake, a C++20 compiler, pybind11-dev and the
interpreter's headers (python3-dev); nothing is downloaded.
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("JOBS") or str(os.cpu_count() or 1)
        subprocess.run(
            ["cmake", "-S", str(SOURCE), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
             "-DFORUM2MD_TESTS=OFF", "-DFORUM2MD_PYTHON=ON", f"-DPython3_EXECUTABLE={sys.executable}"],
            check=True)
        subprocess.run(["cmake", "--build", str(build), "-j", jobs, "--target", "quillform_python"], check=True)
        built = next((build / "python" / "quillform").glob("_quillform*.so"))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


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
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    zip_safe=False,
)

# SPDX-License-Identifier: MIT
"""Builds the extension sgfreflow._reflow from _reflow.c and the engine's
own sources in ../src, compiled as they are: the list of those sources and
the version are read from ../CMakeLists.txt, the one place where each is
written."""

import os
import re

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SRC = os.path.join(ROOT, "src")


def read_project():
    """Return the engine's sources and the version, from the top-level
    CMakeLists.txt. The sources are named from this folder (setuptools
    takes no absolute path), so their objects land in build/src."""
    path = os.path.join(ROOT, "CMakeLists.txt")
    try:
        with open(path, encoding="utf-8") as file:
            text = file.read()
    except OSError as error:
        raise SystemExit(
            f"sgfreflow: {path}: {error.strerror}; the package is built from "
            "the python folder of a sgfreflow source tree"
        )
    sources = re.search(r"set\(SGFREFLOW_ENGINE_SOURCES\s+([^)]*)\)", text)
    version = re.search(r"project\(sgfreflow\s+VERSION\s+([0-9.]+)", text)
    if sources is None or version is None:
        raise SystemExit(f"sgfreflow: {path} names no engine sources or no version")
    names = [os.path.join("..", name) for name in sources.group(1).split()]
    return names, version.group(1)


class BuildExt(build_ext):
    """Compiles the engine's C++ sources as C++17, the binding as C."""

    def build_extensions(self):
        compiler = self.compiler
        if compiler.compiler_type == "msvc":
            self.extensions[0].extra_compile_args.append("/std:c++17")
        else:
            compile_one = compiler._compile

            def compile_source(obj, src, ext, cc_args, extra_postargs, pp_opts):
                extra = list(extra_postargs)
                if src.endswith(".cpp"):
                    extra.append("-std=c++17")
                compile_one(obj, src, ext, cc_args, extra, pp_opts)

            compiler._compile = compile_source
            self.extensions[0].extra_compile_args.append("-O3")
        super().build_extensions()


sources, version = read_project()
setup(
    version=version,
    packages=["sgfreflow"],
    package_data={"sgfreflow": ["py.typed", "*.pyi"]},
    ext_modules=[
        Extension(
            "sgfreflow._reflow",
            sources=[os.path.join("sgfreflow", "_reflow.c")] + sources,
            include_dirs=[SRC],
            define_macros=[("SGFREFLOW_VERSION", f'"{version}"')],
            language="c++",
        )
    ],
    cmdclass={"build_ext": BuildExt},
)

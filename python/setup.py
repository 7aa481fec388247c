# SPDX-License-Identifier: MIT
"""Builds the extension sgfreflow._reflow from _reflow.c and the engine's
own sources, compiled as they are: the C++ files of ../lib and
../lib/kernels, as the CMake build finds them, with the public headers of
../include. The version is read from ../include/sgfreflow/version.h, which
the extension is compiled with too."""

import os
import re

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
INCLUDE = os.path.join(ROOT, "include")
LIB = os.path.join(ROOT, "lib")


def read_project():
    """Return the engine's sources and the version. The sources are named
    from this folder (setuptools takes no absolute path), so their objects
    land in build/lib."""
    path = os.path.join(INCLUDE, "sgfreflow", "version.h")
    try:
        with open(path, encoding="utf-8") as file:
            text = file.read()
    except OSError as error:
        raise SystemExit(
            f"sgfreflow: {path}: {error.strerror}; the package is built from "
            "the python folder of a sgfreflow source tree"
        )
    parts = []
    for part in ("MAJOR", "MINOR", "PATCH"):
        found = re.search(rf"^#define SGFREFLOW_VERSION_{part} +([0-9]+)$", text, re.MULTILINE)
        if found is None:
            raise SystemExit(f"sgfreflow: {path} defines no SGFREFLOW_VERSION_{part}")
        parts.append(found.group(1))
    names = []
    for folder in ("lib", os.path.join("lib", "kernels")):
        found = sorted(n for n in os.listdir(os.path.join(ROOT, folder)) if n.endswith(".cpp"))
        names += [os.path.join("..", folder, n) for n in found]
    return names, ".".join(parts)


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
            include_dirs=[INCLUDE, LIB],
            language="c++",
        )
    ],
    cmdclass={"build_ext": BuildExt},
)

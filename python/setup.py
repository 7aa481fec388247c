# SPDX-License-Identifier: MIT
"""Builds the extension sgfreflow._reflow from _reflow.c and the engine's
own sources, compiled as they are: the C++ files of lib/ and lib/kernels/,
as the CMake build finds them, with the public headers of include/. The
version is read from include/sgfreflow/version.h, which the extension is
compiled with too.

In the source tree those folders are beside this one. The source
distribution holds copies of them beside setup.py, which the sdist command
puts there, with the licence; a build from it finds them there."""

import os
import re
import shutil

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.sdist import sdist

HERE = os.path.dirname(os.path.abspath(__file__))
VERSION_H = os.path.join("include", "sgfreflow", "version.h")


def find_root():
    """Return the folder that holds the engine's include/ and lib/: this
    one in a source distribution, else its parent."""
    for root in (HERE, os.path.dirname(HERE)):
        if os.path.isfile(os.path.join(root, VERSION_H)):
            return root
    raise SystemExit(
        f"sgfreflow: no {VERSION_H} here or in the folder above; the package is "
        "built from the python folder of a sgfreflow source tree, or from its "
        "source distribution"
    )


ROOT = find_root()


def engine_files():
    """Return the engine's files that the build needs, named from ROOT."""
    names = []
    for folder in (os.path.join("include", "sgfreflow"), "lib", os.path.join("lib", "kernels")):
        found = os.listdir(os.path.join(ROOT, folder))
        names += [os.path.join(folder, n) for n in sorted(found) if n.endswith((".cpp", ".h"))]
    return names


def read_version():
    """Return the version that version.h gives."""
    path = os.path.join(ROOT, VERSION_H)
    with open(path, encoding="utf-8") as file:
        text = file.read()
    parts = []
    for part in ("MAJOR", "MINOR", "PATCH"):
        found = re.search(rf"^#define SGFREFLOW_VERSION_{part} +([0-9]+)$", text, re.MULTILINE)
        if found is None:
            raise SystemExit(f"sgfreflow: {path} defines no SGFREFLOW_VERSION_{part}")
        parts.append(found.group(1))
    return ".".join(parts)


def sources():
    """Return the extension's sources, named from this folder (setuptools
    takes no absolute path)."""
    engine = [os.path.relpath(os.path.join(ROOT, name), HERE)
              for name in engine_files() if name.endswith(".cpp")]
    return [os.path.join("sgfreflow", "_reflow.c")] + engine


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


class Sdist(sdist):
    """Puts the engine's files and the licence into the source distribution,
    beside setup.py, where a build from it finds them. (The file list names
    the engine's sources from this folder, as ../lib/... in the source tree:
    those are left to this copy.)"""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, [f for f in files if not f.startswith("..")])
        for name in engine_files() + ["LICENSE"]:
            target = os.path.join(base_dir, name)
            if not os.path.exists(target):
                os.makedirs(os.path.dirname(target) or base_dir, exist_ok=True)
                shutil.copy2(os.path.join(ROOT, name), target)


setup(
    version=read_version(),
    packages=["sgfreflow"],
    package_data={"sgfreflow": ["py.typed", "*.pyi"]},
    license_files=["LICENSE"] if os.path.isfile(os.path.join(HERE, "LICENSE")) else [],
    ext_modules=[
        Extension(
            "sgfreflow._reflow",
            sources=sources(),
            include_dirs=[os.path.join(ROOT, d) for d in ("include", "lib")],
            language="c++",
        )
    ],
    cmdclass={"build_ext": BuildExt, "sdist": Sdist},
)

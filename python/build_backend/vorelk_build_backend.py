"""Builds the vorelk wheel for pip from the project's own CMake build, offline.

pip calls these hooks (PEP 517) with `pip install .` or `pip wheel .`. The wheel holds the package
folder exactly as the CMake target vorelk_python lays it out in its build tree (the extension, the
Python files, the stubs and py.typed), so the sources and files of the module are listed in
python/CMakeLists.txt alone. The module is built for the interpreter that runs pip, in Release,
with every core (Ninja when it is installed). Nothing is needed beyond CMake, a C++ compiler,
pybind11 and Python's development files: no package is fetched.

The build folder is a fresh temporary one, removed afterwards, unless pip passes one that is
kept (`pip install --config-settings build-dir=FOLDER .`), which makes a second build incremental.
"""

import base64
import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import zipfile

_SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]
_NAME = "vorelk"
_SUMMARY = "Host-exchange layer of the Vorelk accelerator toolchain"


def _version():
    """The version of the top-level project() command: the project's one version number."""
    text = (_SOURCE_DIR / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"\bproject\s*\(\s*vorelk\b[^)]*?\bVERSION\s+([0-9]+(?:\.[0-9]+)*)", text)
    if match is None:
        raise RuntimeError("no VERSION in the project() command of CMakeLists.txt")
    return match.group(1)


def _tag():
    """The wheel tag of this interpreter: an extension module for this CPython version, ABI and
    platform."""
    interpreter = f"cp{sys.version_info.major}{sys.version_info.minor}"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{interpreter}-{interpreter}-{platform}"


def _dist_info_name():
    return f"{_NAME}-{_version()}.dist-info"


def _metadata_files():
    """The files of the .dist-info folder that do not depend on the build: name and content."""
    metadata = (
        "Metadata-Version: 2.1\n"
        f"Name: {_NAME}\n"
        f"Version: {_version()}\n"
        f"Summary: {_SUMMARY}\n"
        "Requires-Python: >=3.8\n"
    )
    wheel = (
        "Wheel-Version: 1.0\n"
        "Generator: vorelk_build_backend\n"
        "Root-Is-Purelib: false\n"
        f"Tag: {_tag()}\n"
    )
    return {"METADATA": metadata, "WHEEL": wheel, "top_level.txt": f"{_NAME}\n"}


def _build_package(build_dir):
    """Configures and builds the vorelk_python target alone in build_dir; returns the package
    folder it lays out."""
    configure = [
        "cmake", "-S", str(_SOURCE_DIR), "-B", str(build_dir),
        "-DCMAKE_BUILD_TYPE=Release",
        f"-DPython_EXECUTABLE={sys.executable}",
        "-DVORELK_BUILD_PYTHON=ON",
        "-DVORELK_BUILD_TESTS=OFF",
        "-DVORELK_BUILD_CHECK=OFF",
        "-DVORELK_BUILD_BENCHMARKS=OFF",
        "-DVORELK_BUILD_TOOLS=OFF",
        "-DVORELK_BUILD_FUZZ_REPLAY=OFF",
        "-DVORELK_INSTALL=OFF",
    ]
    build = ["cmake", "--build", str(build_dir), "--target", "vorelk_python"]
    if not (pathlib.Path(build_dir) / "CMakeCache.txt").exists():
        if shutil.which("ninja") is not None:
            configure += ["-G", "Ninja"]
        else:
            # Make has no "every core" of its own.
            build += ["--parallel", str(os.cpu_count() or 1)]
    subprocess.run(configure, check=True)
    subprocess.run(build, check=True)
    return pathlib.Path(build_dir) / "python" / _NAME


def _record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{path},sha256={digest},{len(data)}\n"


def _write_wheel(wheel_directory, package_dir):
    name = f"{_NAME}-{_version()}-{_tag()}.whl"
    files = []
    for path in sorted(package_dir.rglob("*")):
        if path.is_file() and "__pycache__" not in path.parts:
            files.append((f"{_NAME}/{path.relative_to(package_dir).as_posix()}", path.read_bytes()))
    dist_info = _dist_info_name()
    files += [(f"{dist_info}/{file}", text.encode()) for file, text in _metadata_files().items()]
    record = "".join(_record_line(path, data) for path, data in files)
    record += f"{dist_info}/RECORD,,\n"
    files.append((f"{dist_info}/RECORD", record.encode()))
    with zipfile.ZipFile(pathlib.Path(wheel_directory) / name, "w", zipfile.ZIP_DEFLATED) as wheel:
        for path, data in files:
            info = zipfile.ZipInfo(path, date_time=(1980, 1, 1, 0, 0, 0))
            info.external_attr = (0o755 if path.endswith(".so") else 0o644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data)
    return name


# ---- The hooks pip calls ------------------------------------------------------------------------


def get_requires_for_build_wheel(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    folder = pathlib.Path(metadata_directory) / _dist_info_name()
    folder.mkdir(parents=True, exist_ok=True)
    for file, text in _metadata_files().items():
        (folder / file).write_text(text, encoding="utf-8")
    return folder.name


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    kept = (config_settings or {}).get("build-dir")
    if kept:
        return _write_wheel(wheel_directory, _build_package(pathlib.Path(kept).resolve()))
    with tempfile.TemporaryDirectory(prefix="vorelk-wheel-") as build_dir:
        return _write_wheel(wheel_directory, _build_package(build_dir))

# SPDX-License-Identifier: MIT
"""What a Python user tries first: building python/ with pip. Inside the
source tree it makes a working wheel of the project's version; alone, it
stops and says where to build it."""
import re
import shutil
import subprocess
import sys
from pathlib import Path

TREE = Path(__file__).resolve().parents[2]
MADE = (
    "VERSION",
    "build",
    "src/kestrane_gsensor/_registers.py",
    "src/kestrane_gsensor/_results.py",
    "src/kestrane_gsensor.egg-info",
)
# What the package is made from, beside python/ in the tree.
SOURCES = (
    "Registers/adxl345.h",
    "DLL_source/Kestrane_Gsensor.h",
    "DLL_source/result_texts.h",
    "CMakeLists.txt",
)


def copy_python_folder(into: Path) -> Path:
    """python/ as a checkout has it: nothing made by an earlier build."""
    folder = into / "python"
    shutil.copytree(TREE / "python", folder, ignore=shutil.ignore_patterns("__pycache__"))
    for made in MADE:
        path = folder / made
        if path.is_dir():
            shutil.rmtree(path)
        elif path.exists():
            path.unlink()
    return folder


def pip_wheel(folder: Path, out: Path) -> subprocess.CompletedProcess:
    return subprocess.run(
        [
            sys.executable,
            "-m",
            "pip",
            "wheel",
            "--no-deps",
            "--no-build-isolation",
            "--no-index",
            "-w",
            str(out),
            str(folder),
        ],
        capture_output=True,
        text=True,
        check=False,
    )


def test_the_folder_in_the_tree_builds_a_working_wheel(tmp_path):
    folder = copy_python_folder(tmp_path)
    for source in SOURCES:
        (tmp_path / source).parent.mkdir(exist_ok=True)
        shutil.copy(TREE / source, tmp_path / source)
    built = pip_wheel(folder, tmp_path / "dist")
    assert built.returncode == 0, built.stderr
    version = re.search(
        r"^project\(\w+ VERSION ([0-9.]+)", (TREE / "CMakeLists.txt").read_text(), re.MULTILINE
    )[1]
    wheel = tmp_path / "dist" / f"kestrane_gsensor-{version}-py3-none-any.whl"
    assert wheel.is_file(), list((tmp_path / "dist").iterdir())
    installed = tmp_path / "installed"
    subprocess.run(
        [
            sys.executable,
            "-m",
            "pip",
            "install",
            "--no-deps",
            "--no-index",
            "--target",
            str(installed),
            str(wheel),
        ],
        check=True,
        capture_output=True,
    )
    imported = subprocess.run(
        [sys.executable, "-c", "import kestrane_gsensor as k; print(k.REGISTERS['POWER_CTL'], k.Busy.code)"],
        capture_output=True,
        text=True,
        check=False,
        env={"PYTHONPATH": str(installed)},
    )
    assert imported.returncode == 0, imported.stderr
    assert imported.stdout.strip() == "45 -2"


def test_the_folder_alone_stops_and_says_where_to_build_it(tmp_path):
    built = pip_wheel(copy_python_folder(tmp_path), tmp_path / "dist")
    assert built.returncode != 0
    assert "builds only inside the Kestrane G-sensor source tree" in built.stdout + built.stderr

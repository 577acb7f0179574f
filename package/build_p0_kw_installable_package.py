#!/usr/bin/env python3
"""Regenerates checksums/SHA256SUMS for the package this script sits in.

Lists, in `sha256sum` format and sorted by path, every file the installer
puts into an account, except the checksums directory itself (a list cannot
hold its own digest). Run it after changing any content:

    python3 build_p0_kw_installable_package.py

Standard library only. The rules below mirror the installer's own filter;
if they drift apart, the package test notices.
"""
import hashlib
import os
import sys
from pathlib import Path

INSTALLABLE_DIRS = ("agents/", "skills/", "bindings/", "checksums/",
                    "workspaces/", "harness/", "manuals/", "runtime-tools/")
ROOT_FILES = {
    "manifest.json",
    "00-先打开我-安装与启动说明.md",
    "01-Windows-双击安装.cmd",
    "02-Windows-高级安装-PowerShell.ps1",
    "03-macOS-双击安装.command",
    "04-安装后复制到KorvoVuvo的首跑指令.md",
    "05-商家白皮书-安装前先看.html",
    "05-商家白皮书-安装前先看.md",
    "06-Windows-修复智能体.cmd",
    "install-macos.command",
    "install-windows.ps1",
    "install-windows-nopython.ps1",
    "install-windows-double-click.cmd",
    "repair-vesk-agents.cmd",
    "validate_install.py",
}
SKIPPED_COMPONENTS = {"reports", "dist", "output", "installer", "__pycache__"}
BUILD_SCRIPT = "build_p0_kw_installable_package.py"
SUMS = "checksums/SHA256SUMS"


def installed(relative):
    parts = relative.split("/")
    if any(p in SKIPPED_COMPONENTS or p.startswith(".") for p in parts):
        return False
    if relative == BUILD_SCRIPT:
        return False
    return relative.startswith(INSTALLABLE_DIRS) or relative in ROOT_FILES


def digest(path):
    sha = hashlib.sha256()
    with path.open("rb") as f:
        for block in iter(lambda: f.read(1 << 16), b""):
            sha.update(block)
    return sha.hexdigest()


def listed_files(root):
    found = []
    for directory, subdirs, files in os.walk(root):
        # Hidden directories are never installed, so never descended into.
        subdirs[:] = [d for d in subdirs if not d.startswith(".")]
        for name in files:
            path = Path(directory) / name
            if path.is_symlink() or not path.is_file():
                continue  # the installer copies regular files only
            relative = path.relative_to(root).as_posix()
            if installed(relative) and not relative.startswith("checksums/"):
                found.append(relative)
    return sorted(found)


def main():
    root = Path(__file__).resolve().parent
    lines = [f"{digest(root / r)}  {r}\n" for r in listed_files(root)]
    target = root / SUMS
    target.parent.mkdir(exist_ok=True)
    target.write_text("".join(lines), encoding="utf-8")
    print(f"{SUMS}: {len(lines)} files")
    return 0


if __name__ == "__main__":
    sys.exit(main())

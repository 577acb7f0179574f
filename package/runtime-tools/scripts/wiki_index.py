#!/usr/bin/env python3
"""列出 LLM-Wiki 目录下的 Markdown 条目及其第一行标题。只读。

用法：python3 wiki_index.py <LLM-Wiki 目录>
"""
import sys
from pathlib import Path


def title_of(path):
    try:
        with path.open(encoding="utf-8") as f:
            for line in f:
                if line.startswith("#"):
                    return line.lstrip("#").strip()
    except (OSError, UnicodeDecodeError):
        pass
    return "（无标题）"


def main(argv):
    if len(argv) < 2:
        print("用法：python3 wiki_index.py <LLM-Wiki 目录>")
        return 2
    root = Path(argv[1])
    if not root.is_dir():
        print(f"不是目录：{root}")
        return 1
    for path in sorted(root.rglob("*.md")):
        if any(part.startswith(".") for part in path.relative_to(root).parts):
            continue
        print(f"{path.relative_to(root)}\t{title_of(path)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

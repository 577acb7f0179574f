#!/usr/bin/env python3
"""安装后自查：检查账号目录里交付包的关键文件是否齐全。只读，不修改任何文件。

用法：python3 validate_install.py [账号目录]
不给参数时检查本脚本所在的目录（安装器把本脚本装在账号目录里）。
"""
import json
import sys
from pathlib import Path

WORKSPACE = "workspaces/Zarnet商家AI交付包"
REQUIRED = [
    f"{WORKSPACE}/AGENT_START_HERE.md",
    f"{WORKSPACE}/00-先读这里/Agent使用地图.md",
    f"{WORKSPACE}/交付包规则/AGENTS.md",
    f"{WORKSPACE}/LLM-Wiki/README.md",
    f"{WORKSPACE}/运行日志/README.md",
    f"{WORKSPACE}/skill-supplements/skill-reference.md",
    "harness/runtime-policy.json",
    "harness/writeback-policy.json",
    "harness/mvp-acceptance.json",
    "bindings/skill-tool-map.json",
    "runtime-tools/tool-manifest.json",
    "manuals/商家使用手册.md",
    "manuals/商家使用手册.html",
]
PLACEHOLDERS = ("__KORVO_" + "AGENT_DIR__", "__KORVO_" + "ACCOUNT_ID__")


def entries(manifest, key, field):
    items = manifest.get(key)
    if not isinstance(items, list):
        return []
    found = []
    for item in items:
        if isinstance(item, dict):
            value = item.get(field, item.get("id"))
            if isinstance(value, str):
                found.append(value)
    return found


def problems(account):
    try:
        manifest = json.loads((account / "manifest.json").read_text(encoding="utf-8"))
    except (OSError, ValueError) as error:
        return [f"manifest.json 无法读取：{error}"]
    if not isinstance(manifest, dict):
        return ["manifest.json 的顶层不是对象"]

    missing = []
    for agent in entries(manifest, "agents", "target_dir"):
        agent_dir = account / "agents" / agent
        profile = agent_dir / "profile.jsonc"
        if not profile.is_file():
            missing.append(f"缺少 Agent profile：{agent}")
            continue
        text = profile.read_text(encoding="utf-8", errors="replace")
        if any(p in text for p in PLACEHOLDERS):
            missing.append(f"Agent profile 仍有未渲染占位符：{agent}")
        for name in ("AGENTS.md", "agent.json"):
            if not (agent_dir / "project" / name).exists():
                missing.append(f"Agent project 缺少核心文件：{agent}/{name}")
    for skill in entries(manifest, "skills", "id"):
        if not (account / "skills" / skill / "SKILL.md").exists():
            missing.append(f"缺少 Skill：{skill}")
    for relative in REQUIRED:
        if not (account / relative).exists():
            missing.append(f"缺少工作区或手册文件：{relative}")
    return missing


def main(argv):
    account = Path(argv[1]) if len(argv) > 1 else Path(__file__).resolve().parent
    found = problems(account)
    if found:
        print(f"检查 {account}：发现 {len(found)} 个问题")
        for line in found:
            print("  - " + line)
        print("重新运行 VESK 安装器可以补齐；安装器会先备份。")
        return 1
    print(f"检查 {account}：交付包文件齐全。")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

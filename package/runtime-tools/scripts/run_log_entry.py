#!/usr/bin/env python3
"""按当天日期打印一条运行日志模板。只输出文字，由智能体填写后写入运行日志目录。

用法：python3 run_log_entry.py [智能体名称]
"""
import datetime
import sys


def main(argv):
    agent = argv[1] if len(argv) > 1 else "（智能体）"
    now = datetime.datetime.now()
    print(f"<!-- 写入文件：运行日志/{now:%Y-%m-%d}.md -->")
    print(f"## {now:%H:%M} {agent}")
    print("- 事项：")
    print("- 结果：")
    print("- 下一步：")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

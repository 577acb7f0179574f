#!/bin/sh
# VESK 商家AI交付包：macOS 安装
# 本脚本只显示说明，不修改任何文件。
echo "VESK 商家AI交付包：macOS 安装"
echo
echo "请双击 VESK-Installer.app 完成安装：它会先备份，再写入交付包，并检查结果。"
echo "说明见：00-先打开我-安装与启动说明.md"
exit 0

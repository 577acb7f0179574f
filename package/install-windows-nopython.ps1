# VESK 商家AI交付包：Windows 安装（无需 Python）
# 本脚本只显示说明，不修改任何文件。
$ErrorActionPreference = 'Stop'
Write-Host 'VESK 商家AI交付包：Windows 安装（无需 Python）'
Write-Host ''
Write-Host '安装与修复都由 VESK 安装器完成：它会先备份，再写入交付包，并检查结果。'
Write-Host '请使用随交付包发放的 VESK 安装器，说明见“00-先打开我-安装与启动说明.md”。'
Write-Host '安装本身不需要 Python；只有安装后自查脚本 validate_install.py 需要。'
exit 0

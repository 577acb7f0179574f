# VESK 商家AI交付包：Windows 高级安装（PowerShell）
# 本脚本只显示说明，不修改任何文件。
$ErrorActionPreference = 'Stop'
Write-Host 'VESK 商家AI交付包：Windows 高级安装（PowerShell）'
Write-Host ''
Write-Host '安装与修复都由 VESK 安装器完成：它会先备份，再写入交付包，并检查结果。'
Write-Host '请使用随交付包发放的 VESK 安装器，说明见“00-先打开我-安装与启动说明.md”。'
exit 0

@echo off
chcp 65001 >nul
echo VESK 商家AI交付包：Windows 安装
echo.
echo 本脚本只显示说明，不修改任何文件。
echo 安装与修复都由 VESK 安装器完成：它会先备份，再写入交付包，并检查结果。
echo 请使用随交付包发放的 VESK 安装器，说明见“00-先打开我-安装与启动说明.md”。
echo.
pause
exit /b 0

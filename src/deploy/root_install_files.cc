/*
 * Names the files at the package root that the install copies into the account. Each call builds a
 * new sorted set, so a caller may change its copy freely.
 */
#include "deploy/root_install_files.h"

namespace vesk::deploy {

std::set<std::string> rootInstallFileNames() {
  return {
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
  };
}

}  // namespace vesk::deploy

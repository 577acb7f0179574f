#!/usr/bin/env bash
# Builds the installer, makes a demo home with one merchant account that
# already holds foreign agents and skills, an older install of the package and
# legacy workspace entries, runs the bundled installer headless on it, then
# shows what happened: log, result file, report, snapshot and backup. The installer itself prints nothing: everything shown
# here is read back from the files it left.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${VESK_PACKAGES[@]}"

cmake -S . -B build -G Ninja -DVESK_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target vesk-installer -j "$(nproc)" >/dev/null

home="$PWD/build/demo-home"
account="商家 demo-账号"
target="$home/.korvo/accounts/$account"
rm -rf "$home"
mkdir -p "$target"

put() {  # put <relative path> <content>
  mkdir -p "$(dirname "$target/$1")"
  printf '%s\n' "$2" >"$target/$1"
}
# The merchant's own agents, skills and business files: never touched.
put "agents/我的客服助手/profile.jsonc" '{"name": "我的客服助手"}'
put "agents/我的客服助手/notes.md" '商家自己的智能体。'
put "skills/my-price-notes/SKILL.md" '# 商家自己的报价技能'
put "workspaces/我的资料/客户清单.md" '# 客户清单（商家私有数据）'
put "config/account.json" '{"plan": "merchant"}'
# An older install of the package: replaced, with the old bytes in the backup.
put "agents/vesk-delivery-manager/profile.jsonc" '{"name": "旧版 VESK交付管家"}'
put "skills/vesk-store-audit/SKILL.md" '# 旧版技能'
put "manifest.json" '{"version": "0.9"}'
put "runtime-tools/tool-manifest.json" '{"version": "0.9"}'
# Entries older packages left in the workspace: removed.
put "workspaces/Zarnet商家AI交付包/_legacy/old.md" '旧资料'
put "workspaces/Zarnet商家AI交付包/MVP最小可运行验收单.md" '旧验收单'
put "workspaces/Zarnet商家AI交付包/20-Skill与指令/README.md" '旧指令'

VESK_INSTALLER_HEADLESS=1 VESK_INSTALLER_HOME="$home" VESK_INSTALLER_NO_OPEN_KORVO=1 \
  build/VESK-Installer.app/Contents/MacOS/vesk-installer

echo "== log: $home/Library/Logs/VESK-KorvoVuvo-Installer.log"
cat "$home/Library/Logs/VESK-KorvoVuvo-Installer.log"
echo
echo "== result for fleet tools: $home/Library/Logs/VESK-KorvoVuvo-Installer.result.json"
cat "$home/Library/Logs/VESK-KorvoVuvo-Installer.result.json"
if [ -f "$target/vesk-install-report.json" ]; then
  echo
  echo "== install report: $target/vesk-install-report.json"
  cat "$target/vesk-install-report.json"
fi
for snapshot in "$home"/.korvo/vesk-install-backups/*.json; do
  [ -f "$snapshot" ] || continue
  echo
  echo "== snapshot of the merchant's own agents and skills: $snapshot"
  cat "$snapshot"
done
for backup in "$home"/.korvo/vesk-install-backups/*/; do
  [ -d "$backup" ] || continue
  echo
  echo "== backup of what the install replaced: $backup"
  (cd "$backup" && find . -type f | sort | sed 's|^\./|  |')
done
echo
echo "== the merchant's own content afterwards"
(cd "$target" && find "agents/我的客服助手" "skills/my-price-notes" "workspaces/我的资料" config -type f | sort | sed 's|^|  |')

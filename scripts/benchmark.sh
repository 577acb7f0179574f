#!/usr/bin/env bash
# Times the installer against GNU coreutils doing the same work on the same
# data, in the same run, alternating installer and coreutils round by round,
# and prints the scaling table: whole-run medians, their ratio and the time
# of each step, at each package size, on the repo's disk and on a reflink
# XFS image.
#
#   bash scripts/benchmark.sh                       # 6,000, 30,000 and 60,000 package files, both file systems
#   bash scripts/benchmark.sh --files 30000 --mode plain
#   bash scripts/benchmark.sh --also old/vesk-installer    # an earlier build in the same rounds
#   bash scripts/benchmark.sh --quick               # a tiny package, to try the script out
#
# Options:
#   --files N[,N...]   generated package files per comparison (default 6000,30000,60000);
#                      every other amount grows with it (scale = N / 20000)
#   --scale S[,S...]   the same, given as the scale itself
#   --quick            same as --files 400
#   --rounds N         rounds per side, at least 5 (default 5)
#   --mode M           plain | clone | both (default both)
#   --restore          also time the restore tool at each size (below)
#   --installer PATH   time this installer binary instead of building one
#   --also PATH        time this second installer binary too, in the same
#                      rounds (an earlier build, say; its steps are timed as
#                      the installer's are)
# Scale 1 is set by these variables (their defaults shown):
#   VESK_BENCH_PACKAGE_FILES=20000   small files (1-16 KiB) in the package's workspace
#   VESK_BENCH_MANUAL_MIB=256        size of each of the two big files under manuals/
#   VESK_BENCH_ACCOUNT_FILES=10000   files (4-100 KiB) in the account's own workspace
#   VESK_BENCH_ACCOUNT_BIG_MIB=512   one big file in the account's own workspace
#
# Each round starts from a fresh copy of a prepared account (the copy and a
# sync are not timed). The package's checksums/SHA256SUMS is written anew to
# cover every installable file, as a real package's is. Coreutils does what
# the installer does: sha256sum -c of that list (the installer checks it
# before any change), cp -a of the package-owned folders and root files into
# a backup directory, mv of the package's agent and skill directories into
# it, cp of the installable files into the account, cp -a of each agent-core
# to its project. Clone mode repeats the comparison on a loop-mounted XFS
# image made with reflink=1, with cp --reflink=auto.
#
# Steps: check (start to the backup directory; start-up, manifest, package
# check), backup (to the first file the copy writes: the copies, the snapshot,
# the moves, the legacy cleanup), copy, projects (to the verification's write
# probe; the verification's reads included) and finish (probe, report, log,
# exit). The installer's are seen from outside, by a preloaded library
# (bench/step_clock.c) that notes the first system call of each step; its
# log, report and result are those of any run. All generated data lives in a
# temporary directory under build-bench/ and is removed at the end.
#
# With --restore, then the restore tool: an account installed twice (its
# latest backup holds the first install) is restored with vesk-restore
# restore --latest --yes, against coreutils doing the same copies: cp -a of
# every path the restore changes into a safety backup, then rm -rf and cp -a
# of the agent and skill folders from the install's backup, and cp -a
# --parents of the package's other files from it.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
source scripts/packages.sh

files=6000,30000,60000
scales=""
rounds=5
mode=both
restore=no
given_installer=""
also_installer=""
while [ $# -gt 0 ]; do
  case "$1" in
    --files) files=$2; scales=""; shift 2 ;;
    --scale) scales=$2; shift 2 ;;
    --quick) files=400; scales=""; shift ;;
    --rounds) rounds=$2; shift 2 ;;
    --mode) mode=$2; shift 2 ;;
    --restore) restore=yes; shift ;;
    --installer) given_installer=$(realpath "$2"); shift 2 ;;
    --also) also_installer=$(realpath "$2"); shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option: $1 (try --help)" >&2; exit 2 ;;
  esac
done
if [ -z "$scales" ]; then
  scales=$(awk -v list="$files" -v base="${VESK_BENCH_PACKAGE_FILES:-20000}" 'BEGIN {
      n = split(list, f, ","); for (i = 1; i <= n; i++) printf "%s%g", (i > 1 ? "," : ""), f[i] / base }')
fi
for binary in "$given_installer" "$also_installer"; do
  [ -z "$binary" ] || [ -x "$binary" ] || { echo "not an executable: $binary" >&2; exit 2; }
done
[ "$rounds" -ge 5 ] 2>/dev/null || { echo "--rounds must be a number, at least 5" >&2; exit 2; }
case "$mode" in plain|clone|both) ;; *) echo "--mode must be plain, clone or both" >&2; exit 2 ;; esac

needed=("${VESK_PACKAGES[@]}" time)
# Clone mode needs mkfs.xfs, and root to mount; without root it is skipped.
if [ "$mode" != plain ] && [ "$(id -u)" -eq 0 ]; then needed+=(xfsprogs); fi
ensure_packages "${needed[@]}"

build=$repo/build-bench
echo "Building the installer and the step clock (Release, $build) ..."
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target vesk-installer vesk-restore vesk_step_clock >/dev/null
installer_binary=${given_installer:-$build/VESK-Installer.app/Contents/MacOS/vesk-installer}
restore_binary=$build/VESK-Installer.app/Contents/MacOS/vesk-restore
step_clock=$build/libvesk_step_clock.so

work=$(mktemp -d "$build/bench-data.XXXXXX")
mountpoint=""
loopdev=""
cleanup() {
  set +e
  if [ -n "$mountpoint" ] && mountpoint -q "$mountpoint"; then umount "$mountpoint" || umount -l "$mountpoint"; fi
  if [ -n "$loopdev" ]; then losetup -d "$loopdev" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

knob() {  # knob <default> <scale>: the default times the scale, rounded, at least 1
  awk -v n="$1" -v s="$2" 'BEGIN { v = int(n * s + 0.5); print (v < 1 ? 1 : v) }'
}

# Writes <count> files of <min>..<max> bytes under <root>, fifty to a
# directory, three directory levels deep, with names in Chinese and spaces.
make_files() {  # make_files <root> <count> <min bytes> <max bytes> <seed>
  local root=$1 count=$2 min=$3 max=$4 seed=$5 blob=$work/blob
  head -c $(((max + 8192) * 3 / 4 + 4)) /dev/urandom | base64 -w0 >"$blob"
  awk -v n="$count" -v root="$root" 'BEGIN {
      for (leaf = 0; leaf * 50 < n; leaf++)
        printf "%s/分组 %d/子目录-%d/叶 %d\n", root, int(leaf / 100), int(leaf / 10) % 10, leaf % 10 }' |
    xargs -d '\n' mkdir -p
  awk -v n="$count" -v root="$root" -v min="$min" -v max="$max" -v seed="$seed" -v blobfile="$blob" 'BEGIN {
      getline blob < blobfile
      srand(seed)
      for (i = 0; i < n; i++) {
        leaf = int(i / 50)
        path = sprintf("%s/分组 %d/子目录-%d/叶 %d/资料 %05d.md", root, int(leaf / 100), int(leaf / 10) % 10, leaf % 10, i)
        size = min + int(rand() * (max - min + 1))
        printf "%s", substr(blob, 1 + (i * 7919) % 8192, size) > path
        close(path)
      } }'
}

make_big_file() {  # make_big_file <path> <MiB>
  mkdir -p "$(dirname "$1")"
  head -c "$(($2 * 1024 * 1024))" /dev/urandom >"$1"
}

# The package: the repo's sample package (manifest and all) plus the
# generated workspace material and manuals.
make_package() {  # make_package <dir> <scale>
  local dir=$1 scale=$2
  cp -a "$repo/package" "$dir"
  make_files "$dir/workspaces/Zarnet商家AI交付包/商家素材库" \
    "$(knob "${VESK_BENCH_PACKAGE_FILES:-20000}" "$scale")" 1024 16384 1
  local mib
  mib=$(knob "${VESK_BENCH_MANUAL_MIB:-256}" "$scale")
  make_big_file "$dir/manuals/视频教程 第1部分.mp4" "$mib"
  make_big_file "$dir/manuals/视频教程 第2部分.mp4" "$mib"
}

account=bench-商家账号
account_dir() { echo "$1/.korvo/accounts/$account"; }

run_installer() {  # run_installer <binary in a bundle> <home> <rss file> [<step marks file>]
  env -i PATH="$PATH" VESK_INSTALLER_HEADLESS=1 VESK_INSTALLER_HOME="$2" \
    VESK_INSTALLER_ACCOUNT="$account" VESK_INSTALLER_NO_OPEN_KORVO=1 \
    ${4:+LD_PRELOAD="$step_clock" VESK_STEP_CLOCK_FILE="$4"} \
    /usr/bin/time -f '%M' -o "$3" "$1"
  if [ ! -f "$(account_dir "$2")/vesk-install-report.json" ] ||
    grep -q 'ERROR: ' "$2/Library/Logs/VESK-KorvoVuvo-Installer.log"; then
    echo "The installer failed; its log:" >&2
    cat "$2/Library/Logs/VESK-KorvoVuvo-Installer.log" >&2
    exit 1
  fi
}

# An account that already holds an installed package (put there by the
# installer itself), foreign agents and skills, and a workspace of its own.
make_template_home() {  # make_template_home <bundle> <home> <scale>
  local bundle=$1 home=$2 scale=$3 target
  target=$(account_dir "$home")
  mkdir -p "$target"
  run_installer "$bundle/Contents/MacOS/vesk-installer" "$home" "$work/rss"
  rm -rf "$home/.korvo/vesk-install-backups" "$home/Library"
  local i
  for i in 1 2 3; do
    mkdir -p "$target/agents/商家自建 助手$i" "$target/skills/商家-技能-$i"
    printf '{"name": "助手%s"}\n' "$i" >"$target/agents/商家自建 助手$i/profile.jsonc"
    printf '# 技能 %s\n' "$i" >"$target/skills/商家-技能-$i/SKILL.md"
  done
  mkdir -p "$target/config"
  printf '{"plan": "merchant"}\n' >"$target/config/account.json"
  make_files "$target/workspaces/商家自有资料" \
    "$(knob "${VESK_BENCH_ACCOUNT_FILES:-10000}" "$scale")" 4096 102400 2
  make_big_file "$target/workspaces/商家自有资料/展会录像.mov" \
    "$(knob "${VESK_BENCH_ACCOUNT_BIG_MIB:-512}" "$scale")"
}

# The coreutils side of one round: the same four kinds of work, with the
# time each step begins in <marks file>, as the step clock notes them.
baseline() {  # baseline <package> <account dir> <backup dir> <marks file> <cp options...>
  local package=$1 target=$2 backup=$3 marks=$4 path
  shift 4
  (cd "$package" && sha256sum --quiet --strict -c checksums/SHA256SUMS)
  echo "backup $(now_ns)" >>"$marks"
  mkdir -p "$backup/agents" "$backup/skills"
  for path in "${copied_paths[@]}"; do
    [ -e "$target/$path" ] && cp -a "$@" "$target/$path" "$backup/$path"
  done
  for path in "${agent_dirs[@]}" "${skill_dirs[@]}"; do
    [ -e "$target/$path" ] && mv "$target/$path" "$backup/$path"
  done
  echo "copy $(now_ns)" >>"$marks"
  (cd "$package" && xargs -0 cp --parents "$@" -t "$target" <"$work/installable")
  echo "projects $(now_ns)" >>"$marks"
  for path in "${agent_dirs[@]}"; do
    rm -rf "${target:?}/$path/project"
    cp -a "$@" "$target/$path/agent-core" "$target/$path/project"
  done
  echo "verify $(now_ns)" >>"$marks"
}

# Lists what both sides work on, from the package in <dir>.
read_package_layout() {  # read_package_layout <dir>
  local dir=$1 name
  agent_dirs=() skill_dirs=() copied_paths=()
  for name in "$dir"/agents/*/; do name=${name%/}; agent_dirs+=("agents/${name##*/}"); done
  for name in "$dir"/skills/*/; do name=${name%/}; skill_dirs+=("skills/${name##*/}"); done
  copied_paths=(bindings checksums harness manuals runtime-tools workspaces)
  local roots=(manifest.json 00-先打开我-安装与启动说明.md 01-Windows-双击安装.cmd
    02-Windows-高级安装-PowerShell.ps1 03-macOS-双击安装.command 04-安装后复制到KorvoVuvo的首跑指令.md
    05-商家白皮书-安装前先看.html 05-商家白皮书-安装前先看.md 06-Windows-修复智能体.cmd
    install-macos.command install-windows.ps1 install-windows-nopython.ps1
    install-windows-double-click.cmd repair-vesk-agents.cmd validate_install.py)
  copied_paths+=("${roots[@]}")
  # The installable files: visible, outside skipped directories, under an
  # installable directory or one of the root files.
  (cd "$dir" && find . -type f ! -path '*/.*' -printf '%P\0' |
    grep -zEv '(^|/)(reports|dist|output|installer|__pycache__)(/|$)' |
    grep -zE '^(agents|skills|bindings|checksums|workspaces|harness|manuals|runtime-tools)/' || true) >"$work/installable"
  for name in "${roots[@]}"; do [ -f "$dir/$name" ] && printf '%s\0' "$name" >>"$work/installable"; done
  return 0
}

# Lists the digest of every installable file but the list itself, in the
# format sha256sum writes, as the package's checksums/SHA256SUMS.
write_checksums() {  # write_checksums <dir>; after read_package_layout
  (cd "$1" && grep -zv '^checksums/SHA256SUMS$' "$work/installable" | xargs -0 sha256sum) \
    >"$work/SHA256SUMS"
  mv "$work/SHA256SUMS" "$1/checksums/SHA256SUMS"
}

now_ns() { date +%s%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
used_kib() { df -k --output=used "$1" | tail -1 | tr -d ' '; }
human() { awk -v b="$1" 'BEGIN { split("B KiB MiB GiB", u); i = 1; while (b >= 1024 && i < 4) { b /= 1024; i++ } printf "%.1f %s", b, u[i] }'; }

steps=(check backup copy projects finish total)

# Appends one round's step times to <times file> as "<side> <step> <seconds>"
# lines, from the marks of the step clock (or of the baseline) and the
# round's start and end.
record_steps() {  # record_steps <side> <marks file> <start ns> <end ns> <times file>
  awk -v side="$1" -v t0="$3" -v t1="$4" '
      { at[$1] = $2 }
      END {
        split("backup copy projects verify", need, " ")
        for (i = 1; i <= 4; i++) if (!(need[i] in at)) { print "missing step mark: " need[i] > "/dev/stderr"; exit 1 }
        printf "%s check %.3f\n", side, (at["backup"] - t0) / 1e9
        printf "%s backup %.3f\n", side, (at["copy"] - at["backup"]) / 1e9
        printf "%s copy %.3f\n", side, (at["projects"] - at["copy"]) / 1e9
        printf "%s projects %.3f\n", side, (at["verify"] - at["projects"]) / 1e9
        printf "%s finish %.3f\n", side, (t1 - at["verify"]) / 1e9
        printf "%s total %.3f\n", side, (t1 - t0) / 1e9
      }' "$2" >>"$5"
}

# The median of one side's step over the rounds.
step_median() {  # step_median <times file> <side> <step>
  median $(awk -v side="$2" -v step="$3" '$1 == side && $2 == step { print $3 }' "$1")
}

# One comparison: <rounds> rounds of installer (and the --also installer)
# then coreutils, each on a fresh copy of the template account.
compare() {  # compare <label> <root> <scale> <cp options...>
  local label=$1 root=$2 scale=$3
  shift 3
  local bundle=$root/bundle template=$root/template-home home=$root/home
  mkdir -p "$bundle/Contents/MacOS" "$bundle/Contents/Resources"
  cp "$installer_binary" "$bundle/Contents/MacOS/vesk-installer"
  local sides=(installer)
  if [ -n "$also_installer" ]; then
    cp "$also_installer" "$bundle/Contents/MacOS/vesk-installer-also"
    sides+=(also)
  fi
  sides+=(coreutils)
  make_package "$bundle/Contents/Resources/vesk-package" "$scale"
  read_package_layout "$bundle/Contents/Resources/vesk-package"
  write_checksums "$bundle/Contents/Resources/vesk-package"
  make_template_home "$bundle" "$template" "$scale"
  local package_bytes account_bytes package_files account_files
  package_bytes=$(du -sb "$bundle/Contents/Resources/vesk-package" | cut -f1)
  package_files=$(find "$bundle/Contents/Resources/vesk-package" -type f | wc -l)
  account_bytes=$(du -sb "$(account_dir "$template")" | cut -f1)
  account_files=$(find "$(account_dir "$template")" -type f | wc -l)

  local times=$work/times written=$work/written peak=0 round side t0 t1 used rss marks=$work/marks
  : >"$times"
  : >"$written"
  for ((round = 1; round <= rounds; round++)); do
    for side in "${sides[@]}"; do
      rm -rf "$home"
      cp -a "$@" "$template" "$home"
      sync
      used=$(used_kib "$root")
      : >"$marks"
      t0=$(now_ns)
      case "$side" in
        installer) run_installer "$bundle/Contents/MacOS/vesk-installer" "$home" "$work/rss" "$marks" ;;
        also) run_installer "$bundle/Contents/MacOS/vesk-installer-also" "$home" "$work/rss" "$marks" ;;
        coreutils) baseline "$bundle/Contents/Resources/vesk-package" "$(account_dir "$home")" \
          "$home/.korvo/vesk-install-backups/coreutils" "$marks" "$@" ;;
      esac
      t1=$(now_ns)
      sync
      echo "$side $(($(used_kib "$root") - used))" >>"$written"
      record_steps "$side" "$marks" "$t0" "$t1" "$times"
      if [ "$side" = installer ]; then
        rss=$(tail -1 "$work/rss")
        [ "$rss" -gt "$peak" ] && peak=$rss
      fi
    done
  done
  rm -rf "$home"

  echo
  echo "$label, scale $scale: package $package_files files $(human "$package_bytes"), account $account_files files $(human "$account_bytes"), $rounds rounds"
  local step line
  for side in "${sides[@]}"; do
    line=$(printf '  %-9s' "$side")
    for step in "${steps[@]}"; do
      line+=$(printf '  %s %6.2f' "$step" "$(step_median "$times" "$side" "$step")")
    done
    echo "$line"
    printf '             rounds: %s\n' "$(awk -v side="$side" '$1 == side && $2 == "total" { printf "%s ", $3 }' "$times")"
  done
  local mi mb ma=""
  mi=$(step_median "$times" installer total)
  mb=$(step_median "$times" coreutils total)
  [ -n "$also_installer" ] && ma=$(step_median "$times" also total)
  printf '  ratio installer/coreutils %.2f%s; peak RSS %s; new blocks per round: %s\n' \
    "$(awk -v a="$mi" -v b="$mb" 'BEGIN { print (b > 0 ? a / b : 0) }')" \
    "$([ -n "$ma" ] && awk -v a="$ma" -v b="$mb" 'BEGIN { printf ", also/coreutils %.2f", (b > 0 ? a / b : 0) }')" \
    "$(human $((peak * 1024)))" \
    "$(for side in "${sides[@]}"; do
         printf '%s %s  ' "$side" "$(human $(($(median $(awk -v s="$side" '$1 == s { print $2 }' "$written")) * 1024)))"
       done)"

  # One line per side for the closing table.
  for side in "${sides[@]}"; do
    line="$label|$package_files|$(human "$package_bytes")|$side"
    for step in "${steps[@]}"; do line+="|$(step_median "$times" "$side" "$step")"; done
    echo "$line" >>"$work/summary"
  done
}

# The closing table: per file system and size, each side's median steps and
# its whole run against coreutils, then how time grew with the package.
print_summary() {
  echo
  echo "Scaling table (medians of $rounds rounds, seconds; ratio = whole run / coreutils whole run)"
  awk -F'|' '
    { key = $1 "|" $2; if (!(key in seen)) { seen[key] = 1; keys[++m] = key }
      if (!($1 in fsSeen)) { fsSeen[$1] = 1; fsOrder[++nfs] = $1 }
      row[key, $4] = $0; total[key, $4] = $10; sides[$4] = 1 }
    END {
      # Grouped by file system, each in the order its sizes ran.
      for (j = 1; j <= nfs; j++)
        for (i = 1; i <= m; i++) { split(keys[i], k, "|"); if (k[1] == fsOrder[j]) order[++n] = keys[i] }
      printf "%-28s %8s %10s  %-9s %7s %7s %7s %8s %7s %7s %6s\n", "file system", "files", "bytes", "side",
        "check", "backup", "copy", "projects", "finish", "total", "ratio"
      for (i = 1; i <= n; i++) {
        key = order[i]
        base = total[key, "coreutils"]
        for (s = 1; s <= 3; s++) {
          side = (s == 1 ? "installer" : s == 2 ? "also" : "coreutils")
          if (!((key, side) in row)) continue
          split(row[key, side], f, "|")
          printf "%-28s %8s %10s  %-9s %7.2f %7.2f %7.2f %8.2f %7.2f %7.2f %6.2f\n", f[1], f[2], f[3], side,
            f[5], f[6], f[7], f[8], f[9], f[10], (base > 0 ? f[10] / base : 0)
        }
      }
      # Growth from the smallest package to the largest, per file system.
      for (i = 1; i <= n; i++) {
        split(order[i], k, "|")
        if (!(k[1] in first)) first[k[1]] = order[i]
        last[k[1]] = order[i]
      }
      printed = 0
      for (j = 1; j <= nfs; j++) {
        fsname = fsOrder[j]
        if (first[fsname] == last[fsname]) continue
        if (!printed++) print "\nGrowth from the smallest package to the largest (linear: the same factor as the files):"
        split(first[fsname], a, "|"); split(last[fsname], b, "|")
        line = sprintf("  %s: files x%.1f", fsname, b[2] / a[2])
        for (s = 1; s <= 3; s++) {
          side = (s == 1 ? "installer" : s == 2 ? "also" : "coreutils")
          if (!((first[fsname], side) in total)) continue
          line = line sprintf(", %s x%.1f", side, total[last[fsname], side] / total[first[fsname], side])
        }
        print line
      }
    }' "$work/summary"
}

# The coreutils side of one restore round: the same copies the restore
# makes, from the account's latest install backup.
restore_baseline() {  # restore_baseline <account dir> <install backup> <safety dir> <cp options...>
  local target=$1 backup=$2 safety=$3 path
  shift 3
  mkdir -p "$safety/agents" "$safety/skills"
  for path in "${agent_dirs[@]}" "${skill_dirs[@]}"; do
    [ -e "$target/$path" ] && cp -a "$@" "$target/$path" "$safety/$path"
  done
  (cd "$target" && xargs -0 cp -a --parents "$@" -t "$safety" <"$work/restored-files")
  for path in "${agent_dirs[@]}" "${skill_dirs[@]}"; do
    rm -rf "${target:?}/$path"
    [ -e "$backup/$path" ] && cp -a "$@" "$backup/$path" "$target/$path"
  done
  (cd "$backup" && xargs -0 cp -a --parents "$@" -t "$target" <"$work/restored-files")
}

# Times vesk-restore against restore_baseline, <rounds> rounds each, on an
# account installed twice (the template account, installed once more).
compare_restore() {  # compare_restore <label> <root> <cp options...>; after compare
  local label=$1 root=$2
  shift 2
  local bundle=$root/bundle template=$root/template-home restore_template=$root/restore-home
  local home=$root/home
  cp "$restore_binary" "$bundle/Contents/MacOS/"
  rm -rf "$restore_template"
  cp -a "$@" "$template" "$restore_template"
  run_installer "$bundle/Contents/MacOS/vesk-installer" "$restore_template" "$work/rss"
  # The files the restore puts back outside the agent and skill folders:
  # the installable ones that the install backup holds.
  local backup
  backup=$(find "$restore_template/.korvo/vesk-install-backups" -mindepth 1 -maxdepth 1 -type d | head -1)
  grep -zEv '^(agents|skills)/' "$work/installable" |
    (cd "$backup" && while IFS= read -r -d '' path; do [ -e "$path" ] && printf '%s\0' "$path"; done) \
      >"$work/restored-files"
  local restored_bytes restored_files
  restored_bytes=$(cd "$backup" && du -scb "${agent_dirs[@]}" "${skill_dirs[@]}" 2>/dev/null | tail -1 | cut -f1)
  restored_files=$(($(cd "$backup" && find "${agent_dirs[@]}" "${skill_dirs[@]}" -type f 2>/dev/null | wc -l) + $(tr -cd '\0' <"$work/restored-files" | wc -c)))

  local restore_times=() baseline_times=() round t0 t1 rss peak=0
  for ((round = 1; round <= rounds; round++)); do
    rm -rf "$home"
    cp -a "$@" "$restore_template" "$home"
    sync
    t0=$(now_ns)
    # In a session of its own, without a controlling terminal: it shows no
    # progress line, as cp -a shows none.
    env -i PATH="$PATH" setsid -w /usr/bin/time -f '%M' -o "$work/rss" \
      "$bundle/Contents/MacOS/vesk-restore" restore --account "$account" --latest --yes \
      --home "$home" >"$work/restore-output" 2>&1 || { cat "$work/restore-output" >&2; exit 1; }
    t1=$(now_ns)
    sync
    restore_times+=("$(seconds "$t0" "$t1")")
    rss=$(tail -1 "$work/rss")
    [ "$rss" -gt "$peak" ] && peak=$rss

    rm -rf "$home"
    cp -a "$@" "$restore_template" "$home"
    sync
    backup=$(find "$home/.korvo/vesk-install-backups" -mindepth 1 -maxdepth 1 -type d | head -1)
    t0=$(now_ns)
    restore_baseline "$(account_dir "$home")" "$backup" "$home/.korvo/vesk-install-backups/coreutils-safety" "$@"
    t1=$(now_ns)
    sync
    baseline_times+=("$(seconds "$t0" "$t1")")
  done
  rm -rf "$home" "$restore_template"

  local mr mb
  mr=$(median "${restore_times[@]}")
  mb=$(median "${baseline_times[@]}")
  echo
  echo "$label, restore --latest: $restored_files files put back ($(human "$restored_bytes") in agents and skills), $rounds rounds"
  printf '  vesk-restore  median %6.2f s  (%s)  peak RSS %s\n' "$mr" "${restore_times[*]}" "$(human $((peak * 1024)))"
  printf '  cp -a         median %6.2f s  (%s)\n' "$mb" "${baseline_times[*]}"
  printf '  ratio vesk-restore/cp -a %.2f\n' "$(awk -v a="$mr" -v b="$mb" 'BEGIN { print (b > 0 ? a / b : 0) }')"
}

# Room for the package and the template account, plus one round's account,
# backup and fresh install, then the account installed twice and one
# round's copy of it for the restore, with a margin.
bytes_needed() {  # bytes_needed <scale>
  # "%.0f", not "%d": Debian's awk (mawk) caps "%d" at 2^31 - 1, which made the XFS
  # image 2 GiB at every size.
  awk -v s="$1" -v pf="${VESK_BENCH_PACKAGE_FILES:-20000}" -v mm="${VESK_BENCH_MANUAL_MIB:-256}" \
    -v af="${VESK_BENCH_ACCOUNT_FILES:-10000}" -v ab="${VESK_BENCH_ACCOUNT_BIG_MIB:-512}" 'BEGIN {
      p = s * (pf * 12288 + 2 * mm * 1048576); a = p + s * (af * 57344 + ab * 1048576)
      printf "%.0f", 5 * a + 2 * p + 1073741824 }'
}

IFS=, read -r -a scale_list <<<"$scales"
echo "Data under $work ($(nproc) cores); installer: $installer_binary${also_installer:+; also: $also_installer}"
echo "Load at the start: $(uptime)"
for scale in "${scale_list[@]}"; do
  awk -v s="$scale" 'BEGIN { exit !(s > 0) }' || { echo "bad scale: $scale" >&2; exit 2; }
  needed_bytes=$(bytes_needed "$scale")
  free_bytes=$(($(df -k --output=avail "$work" | tail -1 | tr -d ' ') * 1024))
  if [ "$free_bytes" -lt "$needed_bytes" ]; then
    echo "Not enough room under $build for scale $scale: need $(human "$needed_bytes"), have $(human "$free_bytes")." >&2
    exit 1
  fi

  if [ "$mode" != clone ]; then
    fstype=$(findmnt -n -o FSTYPE -T "$work")
    mkdir "$work/plain"
    compare "$fstype" "$work/plain" "$scale"
    [ "$restore" = no ] || compare_restore "$fstype" "$work/plain"
    rm -rf "$work/plain"
  fi

  if [ "$mode" != plain ]; then
    if [ "$(id -u)" -ne 0 ]; then
      echo
      echo "clone mode skipped: mounting the XFS image needs root."
      continue
    fi
    truncate -s "$needed_bytes" "$work/xfs.img"
    mkfs.xfs -q -m reflink=1 "$work/xfs.img"
    mkdir "$work/mnt"
    if loopdev=$(losetup -f --show "$work/xfs.img" 2>/dev/null) && mount "$loopdev" "$work/mnt" 2>/dev/null; then
      mountpoint=$work/mnt
      compare "xfs reflink (loop image)" "$work/mnt" "$scale" --reflink=auto
      [ "$restore" = no ] || compare_restore "xfs reflink (loop image)" "$work/mnt" --reflink=auto
      umount "$work/mnt"
      mountpoint=""
    else
      echo
      echo "clone mode skipped: could not mount an XFS image on a loop device here."
    fi
    [ -n "$loopdev" ] && losetup -d "$loopdev"
    loopdev=""
    rm -rf "$work/mnt" "$work/xfs.img"
  fi
done

echo
echo "Load at the end: $(uptime)"
print_summary

# Sourced by the build scripts, from the checkout's root: every compiler call
# of every build they make goes through ccache. The cache lives outside the
# checkout (VESK_CCACHE_DIR, by default ~/.cache/vesk-ccache), so a fresh
# clone on the same machine, in any folder (CI's clones, a second
# worktree), compiles only what changed. Everything is set here through the
# environment: a machine-wide ccache.conf is neither needed nor read for
# what matters.
export CCACHE_DIR=${VESK_CCACHE_DIR:-$HOME/.cache/vesk-ccache}
# Paths under the checkout are hashed relative to it, and the build folder
# itself is left out of the hash (the -g builds would otherwise put it in),
# so two clones in different folders share their objects.
export CCACHE_BASEDIR=$PWD
export CCACHE_NOHASHDIR=true
# A fresh clone's headers are all new: their times must not keep the cache
# from trusting them.
export CCACHE_SLOPPINESS=include_file_mtime,include_file_ctime
export CCACHE_MAXSIZE=${VESK_CCACHE_SIZE:-5G}
# A machine-wide setting such as `disable = true` must not switch it off.
export CCACHE_NODISABLE=true

VESK_COMPILER_LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# The hits and misses since the last `ccache_start`, as one line.
ccache_start() {
  ccache --zero-stats >/dev/null
}

ccache_summary() {
  ccache --print-stats 2>/dev/null | awk -F'\t' '
    $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hits += $2 }
    $1 == "cache_miss" { misses += $2 }
    END {
      total = hits + misses
      printf "compiler cache: %d hits, %d misses (%.0f%% hits)\n", hits, misses,
        total ? 100 * hits / total : 0
    }'
  echo "  (cache in $CCACHE_DIR; ccache -s for more)"
}

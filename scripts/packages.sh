# Sourced by the other scripts: makes sure the Debian packages the build
# needs are there. As root it installs what is missing; otherwise it prints
# the exact command and stops.
VESK_PACKAGES=(g++ cmake ninja-build pkg-config ccache nlohmann-json3-dev libutf8proc-dev libgtest-dev
  libssl-dev libglib2.0-dev libglib2.0-bin libgtk-3-dev libx11-dev xvfb xauth xdotool fonts-droid-fallback)
# The fuzz targets' compiler and its libFuzzer runtime.
VESK_FUZZ_PACKAGES=(clang libclang-rt-14-dev)

ensure_packages() {
  local missing=()
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing missing packages: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "Missing packages. Run this, then try again:"
    echo "  sudo apt-get install -y ${missing[*]}"
    exit 1
  fi
}

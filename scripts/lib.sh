# Shared by scripts/run and scripts/test: install what the build needs, then configure
# and build. Sourced, not run.
set -euo pipefail

QX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QX_BUILD=${QX_BUILD:-$QX_ROOT/build}

QX_BUILD_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgl-dev
  libusb-1.0-0-dev libudev-dev libzstd-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  umockdev libumockdev-dev
  libgif-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev ffmpeg
  fonts-dejavu-core
  xvfb openbox x11-utils
)

qx_missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || echo "$p"
  done
}

# Installs the Debian packages that are missing; quiet when all are there.
qx_install_packages() {
  local missing
  missing=$(qx_missing_packages "$@")
  [ -z "$missing" ] && return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null; then
      sudo=(sudo)
    else
      echo "These Debian packages are missing; install them as root: $(echo $missing)" >&2
      exit 1
    fi
  fi
  echo "Installing: $(echo $missing)" >&2
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq >&2
  # shellcheck disable=SC2086
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >&2
}

qx_build() {
  qx_install_packages "${QX_BUILD_PACKAGES[@]}" "$@"
  if [ ! -f "$QX_BUILD/build.ninja" ]; then
    cmake -S "$QX_ROOT" -B "$QX_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$QX_BUILD"
}

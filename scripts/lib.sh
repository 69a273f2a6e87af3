# Shared by the scripts: install what a step needs, then configure and build. Sourced,
# not run.
set -euo pipefail

QX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QX_BUILD=${QX_BUILD:-$QX_ROOT/build}

# Building and running the program and qx4470-render: all that scripts/run installs, so
# the first start stays short.
QX_RUN_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgl-dev
  libusb-1.0-0-dev libudev-dev libzstd-dev
  libgif-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  qt6-httpserver-dev qt6-websockets-dev libssl-dev libqrencode-dev
  fonts-dejavu-core
  qt6-translations-l10n
)

# Only the tests, the sanitizer and fuzz pass, the benchmarks and the package check need
# these; scripts/test installs them on top of the ones above.
QX_TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  umockdev libumockdev-dev
  clang libclang-rt-14-dev lld
  dpkg-dev file lintian
  ffmpeg
  xvfb openbox x11-utils xdotool
  nodejs zbar-tools chromium
)

qx_missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || echo "$p"
  done
}

# Runs a command as root: directly when we are root (a minimal Debian has no sudo),
# through sudo otherwise.
qx_as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "This needs root: $*" >&2
    exit 1
  fi
}

# Installs the Debian packages that are missing; quiet when all are there. apt's and
# dpkg's progress goes to a log file, so a first run says what it does in a few lines.
qx_install_packages() {
  local missing log
  missing=$(qx_missing_packages "$@")
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
    echo "Some Debian packages are missing. As root, install them with:" >&2
    echo "  apt-get install --no-install-recommends $(echo $missing)" >&2
    exit 1
  fi
  log=$(mktemp "${TMPDIR:-/tmp}/qx4470-apt.XXXXXX.log")
  echo "Installing $(echo $missing | wc -w) Debian packages (log: $log)..." >&2
  # shellcheck disable=SC2086
  if ! { qx_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
         qx_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing; } \
       >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    echo "Installing the packages failed; the whole log is in $log" >&2
    exit 1
  fi
  rm -f "$log"
}

# The browser tests' own modules (puppeteer-core, which drives the system's chromium and
# downloads no browser, and ws), at the versions of tests/browser/package-lock.json.
# Debian's nodejs comes without npm, which is a package of its own; a nodejs that brings
# its own npm refuses Debian's, so npm is installed only when the command is missing.
qx_install_browser_test_modules() {
  local dir="$QX_ROOT/tests/browser"
  command -v npm >/dev/null || qx_install_packages npm
  # npm ci starts from the lock file alone; done again only when the lock changed.
  if [ ! -f "$dir/node_modules/.package-lock.json" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    echo "Installing the browser tests' modules (tests/browser)..." >&2
    if ! (cd "$dir" && npm ci --silent --no-audit --no-fund >/dev/null 2>&1); then
      echo "npm ci failed in tests/browser: the browser tests will skip" >&2
    fi
  fi
}

# Configures $QX_BUILD when it has no build files yet, or when extra cache settings are
# given (tests on, say). Release, as the package and an install from source are built:
# debug information would make the first start of scripts/run a third longer, and the
# sanitizer build keeps line tables for the backtraces that matter. For a debugger,
# configure a build folder of your own with -DCMAKE_BUILD_TYPE=Debug.
qx_configure() {
  if [ ! -f "$QX_BUILD/build.ninja" ] || [ $# -gt 0 ]; then
    cmake -S "$QX_ROOT" -B "$QX_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  fi
}

# The program and the render tool only: what scripts/run needs. A build folder made here
# has the tests and benchmarks switched off until scripts/test switches them on.
qx_build_program() {
  qx_install_packages "${QX_RUN_PACKAGES[@]}" "$@"
  if [ ! -f "$QX_BUILD/build.ninja" ]; then
    qx_configure -DQX4470_BUILD_TESTS=OFF -DQX4470_BUILD_BENCH=OFF
  fi
  echo "Building the program in $QX_BUILD ..." >&2
  local log="$QX_BUILD/build-program.log"
  if ! cmake --build "$QX_BUILD" --target qx4470 qx4470-render >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "The build failed; the whole log is in $log" >&2
    exit 1
  fi
}

# The test builds link some eighty programs, each with the whole of the libraries: lld does
# that in a third of the time the default linker takes.
QX_TEST_LINKER=-fuse-ld=lld

# Everything: the program, the tools, the tests and the benchmarks. With QX_BUILD_TARGETS
# set (a list), only those.
qx_build() {
  qx_install_packages "${QX_RUN_PACKAGES[@]}" "${QX_TEST_PACKAGES[@]}" "$@"
  qx_install_browser_test_modules
  qx_configure -DQX4470_BUILD_TESTS=ON -DQX4470_BUILD_BENCH=ON "-DCMAKE_EXE_LINKER_FLAGS=$QX_TEST_LINKER"
  # shellcheck disable=SC2086
  cmake --build "$QX_BUILD" ${QX_BUILD_TARGETS:+--target $QX_BUILD_TARGETS}
}

# The sanitizer build: the tests and the fuzz targets (no benchmarks), compiled once by
# clang with AddressSanitizer and UndefinedBehaviorSanitizer and with the coverage hooks
# libFuzzer needs, so the same objects serve both. -O1 and line tables only keep it cheap.
QX_SANITIZER_BUILD=${QX_SANITIZER_BUILD:-$QX_ROOT/build-sanitize}

qx_sanitizer_environment() {
  # Leak detection stays on. umockdev-wrapper preloads its library ahead of the ASan
  # runtime, which ASan would refuse; and a log_path would hide reports from ctest.
  export ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0:detect_stack_use_after_return=1:check_initialization_order=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$QX_ROOT/tests/sanitizer/lsan.supp:print_suppressions=0
}

qx_build_sanitized() {
  qx_install_packages "${QX_RUN_PACKAGES[@]}" "${QX_TEST_PACKAGES[@]}"
  qx_sanitizer_environment  # the icon renderer runs during the build
  if [ ! -f "$QX_SANITIZER_BUILD/build.ninja" ]; then
    local flags="-O1 -g1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all"
    CC=clang CXX=clang++ cmake -S "$QX_ROOT" -B "$QX_SANITIZER_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=None \
      "-DCMAKE_CXX_FLAGS=$flags -fsanitize=fuzzer-no-link" \
      "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined $QX_TEST_LINKER" \
      -DQX4470_BUILD_TESTS=ON -DQX4470_BUILD_BENCH=OFF -DQX4470_BUILD_FUZZ=ON >/dev/null
  fi
  cmake --build "$QX_SANITIZER_BUILD" "$@"
}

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
  qt6-websockets-dev libssl-dev libqrencode-dev libqt6sql6-sqlite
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
  ffmpeg poppler-utils
  xvfb openbox x11-utils xdotool
  nodejs zbar-tools chromium sqlite3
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

# The time since $1 (a value of $SECONDS) as m:ss.
qx_elapsed() {
  local s=$((SECONDS - $1))
  printf '%d:%02d' $((s / 60)) $((s % 60))
}

# Progress of a long step, quiet enough to read: a line each time the step passes a tenth
# of its work, or when half a minute went by without one, with the time so far. Reads
# "WHAT PERCENT TEXT" lines on standard input (WHAT one word: downloading, installing, ...).
qx_progress() {
  local label=$1 start=$2 what percent text tenth last_what= last_tenth=-1 last_time=$SECONDS
  while read -r what percent text; do
    tenth=$((percent / 10))
    if [ "$what" != "$last_what" ] || [ "$tenth" -gt "$last_tenth" ] || [ $((SECONDS - last_time)) -ge 30 ]; then
      echo "  $label: $what $percent%${text:+ ($text)}, $(qx_elapsed "$start")" >&2
      last_what=$what last_tenth=$tenth last_time=$SECONDS
    fi
  done
}

# apt's status lines (APT::Status-Fd) as progress lines; every line goes to the log.
#   dlstatus:NUMBER:PERCENT:Retrieving file 12 of 350
#   pmstatus:PACKAGE:PERCENT:Unpacking libfoo (amd64)
qx_apt_status() {
  local log=$1 line kind rest percent text
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    case $line in
      dlstatus:*) kind=downloading ;;
      pmstatus:*) kind=installing ;;
      *) continue ;;
    esac
    # The file's number, or the package (which may hold a colon itself: libfoo:amd64),
    # then the percentage: the first field after them that is a number.
    rest=${line#*:}
    [ "$kind" = downloading ] && rest=${rest#*:}
    percent=
    while [ -n "$rest" ] && [[ ! $percent =~ ^[0-9]+(\.[0-9]+)?$ ]]; do
      percent=${rest%%:*}
      if [ "$rest" = "${rest#*:}" ]; then rest=; else rest=${rest#*:}; fi
    done
    [[ $percent =~ ^[0-9]+ ]] || continue
    text=$rest
    [ "$kind" = downloading ] && text=${text#Retrieving }
    echo "$kind ${percent%%.*} $text"
  done
}

# What apt would install for the packages named, with the packages they depend on:
# "N packages, SIZE to download". Empty when apt does not say.
qx_apt_plan() {
  { LC_ALL=C qx_as_root env DEBIAN_FRONTEND=noninteractive apt-get install --assume-no \
      --no-install-recommends "$@" 2>/dev/null || true; } |
    awk '/ newly installed/ { n = $3; u = $1 }
         /^Need to get/ { size = $4 " " $5; sub(/\/.*/, "", size) }
         END { if (n != "") printf "%d packages%s, %s to download", n + u, (u ? " (" u " of them upgrades)" : ""), size }'
}

# Installs the Debian packages that are missing, with the packages they depend on; quiet
# when all are there. apt's and dpkg's own output goes to a log file; the terminal gets
# what is installed, how much, and a line of progress each tenth of the download and of
# the installation.
qx_install_packages() {
  local missing log start=$SECONDS named plan
  missing=$(qx_missing_packages "$@")
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
    echo "Some Debian packages are missing. As root, install them with:" >&2
    echo "  apt-get install --no-install-recommends $(echo $missing)" >&2
    exit 1
  fi
  log=$(mktemp "${TMPDIR:-/tmp}/qx4470-apt.XXXXXX.log")
  named=$(echo $missing | wc -w)
  echo "Installing $named Debian package$([ "$named" -eq 1 ] || echo s): $(echo $missing)" >&2
  echo "  reading Debian's package lists (log: $log) ..." >&2
  if ! qx_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    echo "Reading the package lists failed; the whole log is in $log" >&2
    exit 1
  fi
  # shellcheck disable=SC2086
  plan=$(qx_apt_plan $missing)
  [ -z "$plan" ] || echo "  with what they depend on: $plan" >&2
  # shellcheck disable=SC2086
  if ! qx_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
         -o APT::Status-Fd=1 $missing 2>>"$log" | qx_apt_status "$log" | qx_progress packages "$start"; then
    tail -n 20 "$log" >&2
    echo "Installing the packages failed; the whole log is in $log" >&2
    exit 1
  fi
  echo "  packages installed in $(qx_elapsed "$start")" >&2
  rm -f "$log"
}

# Waits up to $2 seconds for process $1 to end; false while it runs.
qx_wait_for_pid() {
  local i
  for ((i = 0; i < $2 * 10; ++i)); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

# Runs a command with its output in a log, saying every 30 s that it still runs.
qx_run_logged() {
  local label=$1 log=$2 start=$SECONDS pid status=0
  shift 2
  "$@" >"$log" 2>&1 &
  pid=$!
  while ! qx_wait_for_pid "$pid" 30; do
    echo "  $label: still running, $(qx_elapsed "$start")" >&2
  done
  wait "$pid" || status=$?
  return "$status"
}

# The browser tests' own modules (puppeteer-core, which drives the system's chromium and
# downloads no browser, and ws), at the versions of tests/browser/package-lock.json.
# Debian's nodejs comes without npm, which is a package of its own; a nodejs that brings
# its own npm refuses Debian's, so npm is installed only when the command is missing.
# When npm fails, its own message is shown and the browser tests skip (which fails the run
# under CI=true: scripts/test).
qx_install_browser_test_modules() {
  local dir="$QX_ROOT/tests/browser" start=$SECONDS log
  command -v npm >/dev/null || qx_install_packages npm
  # npm ci starts from the lock file alone; done again only when the lock changed.
  if [ ! -f "$dir/node_modules/.package-lock.json" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    echo "Installing the browser tests' modules (npm ci in tests/browser) ..." >&2
    log=$(mktemp "${TMPDIR:-/tmp}/qx4470-npm.XXXXXX.log")
    if qx_run_logged "npm ci" "$log" bash -c 'cd "$1" && npm ci --no-audit --no-fund --loglevel=error' _ "$dir"; then
      echo "  modules installed in $(qx_elapsed "$start")" >&2
      rm -f "$log"
    else
      tail -n 25 "$log" | sed 's/^/  npm: /' >&2
      echo "npm ci failed in tests/browser (the whole log is in $log): the browser tests will skip" >&2
    fi
  fi
}

# The versions of a package that apt knows from Debian 12's own suites (bookworm,
# bookworm-updates, bookworm-security), one a line.
qx_debian_versions() {
  apt-cache madison "$1" 2>/dev/null | awk -F'|' '$3 ~ / bookworm[-\/]/ { gsub(/ /, "", $2); print $2 }'
}

# The Node.js that runs the Node checks (the page's picture decoder, the browser tests):
# Debian 12's own, as a newcomer's machine has it, whatever other node this machine has.
# Where the installed nodejs is Debian's, that one. Where it comes from elsewhere (a newer
# one would hide what Debian's Node 18 refuses), Debian's nodejs and libnode packages are
# unpacked into $QX_BUILD/debian-node and run from there, and the packages libnode depends
# on (libraries, and Node's own modules that it loads from /usr/share/nodejs) are
# installed. Prints the path of the node to use; nothing when there is none.
qx_debian_node() {
  local installed versions version dir=$QX_BUILD/debian-node
  installed=$(dpkg-query -W -f='${Version}' nodejs 2>/dev/null || true)
  versions=$(qx_debian_versions nodejs)
  if [ -z "$versions" ]; then
    qx_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null 2>&1 || true
    versions=$(qx_debian_versions nodejs)
  fi
  if [ -n "$installed" ] && grep -qxF -- "$installed" <<<"$versions" && command -v node >/dev/null; then
    command -v node
    return 0
  fi
  version=$(sort -V <<<"$versions" | tail -n 1)
  if [ -z "$version" ]; then
    echo "Debian 12's nodejs is not among apt's packages: the Node checks will skip" >&2
    return 0
  fi
  if [ "$(cat "$dir/version" 2>/dev/null)" != "$version" ]; then
    qx_unpack_debian_node "$dir" "$version" >&2 || { echo "  the Node checks will skip" >&2; return 0; }
  fi
  echo "$dir/node"
}

qx_unpack_debian_node() {
  local dir=$1 version=$2 libnode log deb multiarch
  echo "Unpacking Debian 12's Node.js $version into $dir (the node on the PATH is $(node --version 2>/dev/null || echo none)) ..."
  libnode=$(apt-cache show "nodejs=$version" | sed -n 's/^Depends:.*\(libnode[0-9]*\) (= [^)]*).*/\1/p' | head -n 1)
  [ -n "$libnode" ] || { echo "  nodejs $version names no libnode package"; return 1; }
  rm -rf "$dir"
  mkdir -p "$dir/debs"
  log=$dir/unpack.log
  if ! (cd "$dir/debs" && apt-get download -q "nodejs=$version" "$libnode=$version") >"$log" 2>&1; then
    tail -n 10 "$log"
    echo "  apt-get download of nodejs and $libnode failed (log: $log)"
    return 1
  fi
  for deb in "$dir"/debs/*.deb; do dpkg-deb -x "$deb" "$dir/root"; done
  # What libnode needs beside itself comes from Debian's packages, installed as usual.
  # shellcheck disable=SC2046
  qx_install_packages $(dpkg-deb -f "$dir"/debs/"$libnode"_*.deb Depends | tr ',' '\n' |
                        sed 's/(.*)//; s/|.*//; s/:any//; s/[[:space:]]//g' | grep .)
  multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
  {
    echo '#!/bin/sh'
    echo "# Debian 12's Node.js $version, unpacked from its packages by scripts/lib.sh."
    echo "LD_LIBRARY_PATH=\"$dir/root/usr/lib/$multiarch\${LD_LIBRARY_PATH:+:\$LD_LIBRARY_PATH}\" exec \"$dir/root/usr/bin/node\" \"\$@\""
  } >"$dir/node"
  chmod 755 "$dir/node"
  "$dir/node" --version >/dev/null || { echo "  the unpacked node does not start"; return 1; }
  echo "$version" >"$dir/version"
  rm -rf "$dir/debs"
}

# Ninja's status lines ("[N/M] ...") as progress lines; every line goes to the log. Says
# where the build stands again after 10 s without a line, so that a long link shows too.
qx_ninja_status() {
  local log=$1 line pending= status finished=0 total=0
  while :; do
    status=0
    IFS= read -r -t 10 line || status=$?
    if [ "$status" -gt 128 ]; then
      pending+=$line  # a part of a line may have come before the time ran out
      [ "$total" -eq 0 ] || echo "built $((finished * 100 / total)) $finished of $total steps"
      continue
    fi
    line=$pending$line
    pending=
    [ "$status" -eq 0 ] || [ -n "$line" ] || break
    printf '%s\n' "$line" >>"$log"
    if [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      finished=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
      echo "built $((finished * 100 / total)) $finished of $total steps"
    fi
    [ "$status" -eq 0 ] || break
  done
}

# qx_cmake_build LABEL DIR [cmake --build arguments...]: builds with a line of progress
# each tenth of the build; the compiler's output goes to DIR/LABEL.log (spaces as
# dashes), whose errors are shown when the build fails.
qx_cmake_build() {
  local label=$1 dir=$2 start=$SECONDS status=0 errors
  shift 2
  local log=$dir/${label// /-}.log
  : >"$log"
  echo "Building $label in $dir ..." >&2
  cmake --build "$dir" "$@" 2>&1 | qx_ninja_status "$log" | qx_progress "$label" "$start" || status=$?
  if [ "$status" -ne 0 ]; then
    errors=$(grep -E -A3 'error:|FAILED:' "$log" | head -n 60 || true)
    if [ -n "$errors" ]; then echo "$errors" >&2; else tail -n 40 "$log" >&2; fi
    echo "The $label failed after $(qx_elapsed "$start"); the whole log is in $log" >&2
    return "$status"
  fi
  echo "  $label done in $(qx_elapsed "$start")" >&2
}

# qx_cmake_configure DIR ARGS...: configures DIR (a Ninja build of this tree) with ARGS;
# says so, and shows CMake's output when it fails.
qx_cmake_configure() {
  local dir=$1
  shift
  mkdir -p "$dir"
  echo "Configuring $dir ..." >&2
  if ! cmake -S "$QX_ROOT" -B "$dir" -G Ninja "$@" >"$dir/configure.log" 2>&1; then
    tail -n 30 "$dir/configure.log" >&2
    echo "Configuring $dir failed; the whole log is in $dir/configure.log" >&2
    return 1
  fi
}

# The value of a setting in a build folder's CMake cache; empty when it has none.
qx_cached() {
  sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt" 2>/dev/null
}

# The program and the render tool only: what scripts/run needs. A build folder made here
# has the tests and benchmarks switched off until scripts/test switches them on. Release,
# as the package and an install from source are built: debug information would make the
# first start of scripts/run a third longer. For a debugger, configure a build folder of
# your own with -DCMAKE_BUILD_TYPE=Debug.
qx_build_program() {
  qx_install_packages "${QX_RUN_PACKAGES[@]}" "$@"
  if [ ! -f "$QX_BUILD/build.ninja" ]; then
    qx_cmake_configure "$QX_BUILD" -DCMAKE_BUILD_TYPE=Release -DQX4470_BUILD_TESTS=OFF -DQX4470_BUILD_BENCH=OFF || exit 1
  fi
  qx_cmake_build "program" "$QX_BUILD" --target qx4470 qx4470-render || exit 1
}

# The test builds link some eighty programs, each with the whole of the libraries: lld does
# that in a third of the time the default linker takes.
QX_TEST_LINKER=-fuse-ld=lld

# What every test build needs before it is configured: the packages, the browser tests'
# modules and Debian's Node.js for the Node checks (QX_NODE: its path).
qx_prepare_tests() {
  qx_install_packages "${QX_RUN_PACKAGES[@]}" "${QX_TEST_PACKAGES[@]}" "$@"
  qx_install_browser_test_modules
  QX_NODE=$(qx_debian_node)
  if [ -n "$QX_NODE" ]; then
    echo "The Node checks run under $QX_NODE ($("$QX_NODE" --version))" >&2
  fi
}

# Configures $QX_BUILD for the whole release build (the program, the tools, the tests and
# the benchmarks) when it is not yet (a folder made by scripts/run has the tests off) or
# when its node changed.
qx_configure_release() {
  if [ "$(qx_cached "$QX_BUILD" QX4470_BUILD_TESTS)" != ON ] || [ "$(qx_cached "$QX_BUILD" QX4470_BUILD_BENCH)" != ON ] ||
     [ "$(qx_cached "$QX_BUILD" CMAKE_EXE_LINKER_FLAGS)" != "$QX_TEST_LINKER" ] ||
     { [ -n "${QX_NODE:-}" ] && [ "$(qx_cached "$QX_BUILD" QX4470_NODE)" != "$QX_NODE" ]; }; then
    qx_cmake_configure "$QX_BUILD" -DCMAKE_BUILD_TYPE=Release -DQX4470_BUILD_TESTS=ON -DQX4470_BUILD_BENCH=ON \
      "-DCMAKE_EXE_LINKER_FLAGS=$QX_TEST_LINKER" ${QX_NODE:+"-DQX4470_NODE=$QX_NODE"}
  fi
}

# Everything: the program, the tools, the tests and the benchmarks. With QX_BUILD_TARGETS
# set (a list), only those.
qx_build() {
  qx_prepare_tests "$@"
  qx_configure_release || exit 1
  # shellcheck disable=SC2086
  qx_cmake_build "release build" "$QX_BUILD" ${QX_BUILD_TARGETS:+--target $QX_BUILD_TARGETS} || exit 1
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

# Configures $QX_SANITIZER_BUILD when it is not yet, or when its node changed (QX_NODE).
qx_configure_sanitized() {
  if [ ! -f "$QX_SANITIZER_BUILD/build.ninja" ]; then
    local flags="-O1 -g1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all"
    CC=clang CXX=clang++ qx_cmake_configure "$QX_SANITIZER_BUILD" -DCMAKE_BUILD_TYPE=None \
      "-DCMAKE_CXX_FLAGS=$flags -fsanitize=fuzzer-no-link" \
      "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined $QX_TEST_LINKER" \
      -DQX4470_BUILD_TESTS=ON -DQX4470_BUILD_BENCH=OFF -DQX4470_BUILD_FUZZ=ON ${QX_NODE:+"-DQX4470_NODE=$QX_NODE"}
  elif [ -n "${QX_NODE:-}" ] && [ "$(qx_cached "$QX_SANITIZER_BUILD" QX4470_NODE)" != "$QX_NODE" ]; then
    qx_cmake_configure "$QX_SANITIZER_BUILD" "-DQX4470_NODE=$QX_NODE"
  fi
}

# Builds the sanitizer build (further arguments go to cmake --build: --target ...).
qx_build_sanitized() {
  qx_install_packages "${QX_RUN_PACKAGES[@]}" "${QX_TEST_PACKAGES[@]}"
  qx_sanitizer_environment  # the icon renderer runs during the build
  qx_configure_sanitized || return 1
  qx_cmake_build "sanitizer build" "$QX_SANITIZER_BUILD" "$@"
}

# Shared set-up of scripts/run and scripts/test: install what is missing, configure, build.
# Sourced, not run.

LANFINDER_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Debian packages that building and running the two programs need.
LANFINDER_RUN_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins
  fontconfig fonts-dejavu-core fonts-noto-core fonts-cantarell xdg-utils
)
# And what the tests, the fuzzers, the lab, the benchmarks and the demo add.
LANFINDER_TEST_PACKAGES=(
  "${LANFINDER_RUN_PACKAGES[@]}"
  clang libclang-rt-14-dev binutils libbenchmark-dev
  iproute2 util-linux procps
  desktop-file-utils appstream lintian man-db
  xvfb xdotool imagemagick file dpkg-dev
  orca openbox at-spi2-core dbus x11-utils
)

# And what the Windows stage adds: the cross compiler, wine to run its programs,
# NSIS and wixl (msitools) for the two installers, osslsigncode and openssl to sign
# them, rsvg-convert and icotool for the artwork (Qt for Windows has no Qt Svg),
# fonts for the tests' offscreen windows. Qt for Windows comes from an archive
# (qt_for_windows).
LANFINDER_WINDOWS_PACKAGES=(
  cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools xz-utils
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 nsis librsvg2-bin icoutils
  msitools osslsigncode openssl
  fonts-noto-core fonts-dejavu-core
  iproute2 util-linux procps
)
# Where the prebuilt Qt for 64-bit Windows (mingw-w64) lies: the shared toolchains
# folder beside the checkout, unless LANFINDER_QT_MINGW_ARCHIVE names another.
LANFINDER_QT_MINGW_ARCHIVE=${LANFINDER_QT_MINGW_ARCHIVE:-$LANFINDER_ROOT/../shared/toolchains/qt-6.4.2-mingw-w64-x86_64.tar.xz}

die() { echo "error: $*" >&2; exit 1; }

# ensure_packages PACKAGE...: installs those not installed yet.
ensure_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  command -v apt-get >/dev/null || die "missing packages (${missing[*]}) and no apt-get to install them; install them by hand"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || die "missing packages (${missing[*]}); run as root or install sudo"
    sudo=(sudo)
  fi
  echo "Installing missing packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq || die "apt-get update failed"
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null \
    || die "could not install: ${missing[*]}"
}

# configure_and_build PRESET [cmake --build args...]
configure_and_build() {
  local preset=$1; shift
  cd "$LANFINDER_ROOT" || die "no source tree"
  cmake --preset "$preset" >/dev/null || die "configuring ($preset) failed"
  cmake --build --preset "$preset" "$@" || die "building ($preset) failed"
}

# qt_for_windows: unpacks Qt for Windows into build-windows/toolchain/qt6-mingw,
# where the windows preset looks for it, unless that archive is unpacked there already.
qt_for_windows() {
  local dir=$LANFINDER_ROOT/build-windows/toolchain
  local stamp=$dir/qt6-mingw.archive
  [ -f "$LANFINDER_QT_MINGW_ARCHIVE" ] \
    || die "no Qt for Windows at $LANFINDER_QT_MINGW_ARCHIVE: put qt-6.4.2-mingw-w64-x86_64.tar.xz in ../shared/toolchains beside the checkout, or name the archive in LANFINDER_QT_MINGW_ARCHIVE"
  local id
  id="$(readlink -f "$LANFINDER_QT_MINGW_ARCHIVE") $(stat -c '%s %Y' "$LANFINDER_QT_MINGW_ARCHIVE")"
  if [ -d "$dir/qt6-mingw" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$id" ]; then
    return 0
  fi
  echo "Unpacking Qt for Windows from $LANFINDER_QT_MINGW_ARCHIVE"
  rm -rf "$dir/qt6-mingw"
  mkdir -p "$dir"
  tar -xJf "$LANFINDER_QT_MINGW_ARCHIVE" -C "$dir" || die "could not unpack $LANFINDER_QT_MINGW_ARCHIVE"
  [ -d "$dir/qt6-mingw/lib/cmake/Qt6" ] || die "$LANFINDER_QT_MINGW_ARCHIVE holds no qt6-mingw/"
  echo "$id" >"$stamp"
}

# wine_prefix: the build tree's own wine prefix, set up once (about 20 s). Made
# outside any lab: setting up opens no sockets.
wine_prefix() {
  local run=$LANFINDER_ROOT/build-windows/wine-run
  [ -x "$run" ] || die "no $run: configure the windows preset first"
  if [ ! -f "$LANFINDER_ROOT/build-windows/wineprefix/system.reg" ]; then
    echo "Setting up the wine prefix in build-windows/wineprefix"
    "$run" wineboot -i >/dev/null 2>&1 || die "wineboot failed"
  fi
  # Settled on disk before the tests start their own servers.
  wine_server -w
}

# wine_server ARGS...: the build prefix's wineserver (-w waits, -k ends it).
wine_server() {
  WINEPREFIX=$LANFINDER_ROOT/build-windows/wineprefix /usr/lib/wine/wineserver "$@" 2>/dev/null || true
}

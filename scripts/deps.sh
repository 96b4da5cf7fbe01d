# Sourced by scripts/test and scripts/run: installs the Debian packages the build needs,
# only when one of them is missing.
OV_PACKAGES=(
  # One package a line, sorted, so that additions from parallel work merge cleanly.
  build-essential
  ccache
  clang
  cmake
  dbus
  ffmpeg
  flatbuffers-compiler
  fonts-dejavu-core
  fonts-dejavu-extra
  fonts-noto-cjk
  gnome-keyring
  gstreamer1.0-nice
  gstreamer1.0-plugins-bad
  gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good
  gstreamer1.0-pulseaudio
  janus
  libasound2-dev
  libavcodec-dev
  libavdevice-dev
  libavformat-dev
  libavutil-dev
  libbenchmark-dev
  libclang-rt-14-dev
  libcurl4-openssl-dev
  libegl-dev
  libegl-mesa0
  libepoxy-dev
  libflatbuffers-dev
  libgl1-mesa-dri
  libglfw3-dev
  libgstreamer-plugins-bad1.0-dev
  libgstreamer-plugins-base1.0-dev
  libgstreamer1.0-dev
  libhiredis-dev
  libjson-glib-dev
  libminizip-dev
  libmpv-dev
  libopencv-dev
  libpoppler-qt5-dev
  libpulse-dev
  libqt5charts5-dev
  libqt5opengl5-dev
  libqt5sql5-sqlite
  libqt5svg5-dev
  libqt5webchannel5-dev
  librlottie-dev
  libsecret-1-dev
  libssl-dev
  libstb-dev
  libswresample-dev
  libswscale-dev
  libxcb-shm0-dev
  libyuv-dev
  lld
  ninja-build
  pkg-config
  pulseaudio
  pulseaudio-utils
  python3
  python3-flatbuffers
  python3-numpy
  qml-module-qtgraphicaleffects
  qml-module-qtquick-controls
  qml-module-qtquick-controls2
  qml-module-qtquick-layouts
  qml-module-qtquick-window2
  qml-module-qtquick2
  qtbase5-dev
  qtbase5-private-dev
  qtdeclarative5-dev
  qtmultimedia5-dev
  qtquickcontrols2-5-dev
  qttools5-dev-tools
  redis-server
  qtwebengine5-dev
  sox
  x11-utils
  xauth
  xdotool
  xvfb
  zlib1g-dev
)

ov_install_deps() {
  local missing=()
  local p
  # One dpkg-query for the whole list: a process per package took seconds on a loaded machine.
  local -A installed=()
  while read -r p status; do
    [ "$status" = "install ok installed" ] && installed[$p]=1
  done < <(dpkg-query -W -f='${Package} ${Status}\n' "${OV_PACKAGES[@]}" 2>/dev/null)
  for p in "${OV_PACKAGES[@]}"; do
    [ -n "${installed[$p]:-}" ] || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# LibreOffice, only for scripts/run --office: the sandbox converts Word documents and
# presentations with it (pdftoppm makes the slides' pictures).
OV_OFFICE_PACKAGES=(
  libreoffice-impress-nogui
  libreoffice-writer-nogui
  poppler-utils
)

ov_install_office() {
  dpkg -s "${OV_OFFICE_PACKAGES[@]}" >/dev/null 2>&1 && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${OV_OFFICE_PACKAGES[@]}"
}

ov_build_env() {
  export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
  # Paths relative to the checkout, so a fresh clone in another folder still hits the cache.
  export CCACHE_BASEDIR="$PWD"
  export CCACHE_NOHASHDIR=1
}

ov_build() {
  local build_dir="$1"
  ov_build_env
  if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  cmake --build "$build_dir" -j "$(nproc)"
}

# Shared by scripts/start and scripts/test: system packages and the X server.

KAVO_APT_PACKAGES=(
    build-essential cmake ninja-build pkg-config ccache
    juce-modules-source
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev libxrandr-dev
    libxinerama-dev libxcursor-dev libxcomposite-dev libgl-dev libgl1-mesa-dri mesa-utils
    libgtest-dev googletest libebur128-dev libfftw3-dev
    libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
    libprojectm-dev projectm-data
    xvfb xauth x11-utils imagemagick fonts-dejavu-core
    patch
    libxtst-dev
)

# Installs whatever of the list is missing (as root directly, otherwise via sudo).
kavo_install_packages() {
    local missing=()
    for p in "${KAVO_APT_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Configures and builds one build tree: kavo_build DIR BUILD_TYPE [cmake args...]
kavo_build() {
    local dir=$1 type=$2
    shift 2
    cmake -S "$KAVO_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
    cmake --build "$dir"
}

# Starts Xvfb on a free display unless one is already usable; exports DISPLAY.
kavo_start_xvfb() {
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
        return 0
    fi
    local n=99
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1920x1080x24 +extension GLX -nolisten tcp >/dev/null 2>&1 &
    KAVO_XVFB_PID=$!
    export DISPLAY=":$n"
    for _ in $(seq 1 50); do
        xdpyinfo >/dev/null 2>&1 && break
        sleep 0.1
    done
    trap 'kill "$KAVO_XVFB_PID" 2>/dev/null || true' EXIT
}

# Mesa's software renderer, so GL works the same on any machine.
export LIBGL_ALWAYS_SOFTWARE=1
export GALLIUM_DRIVER=llvmpipe

# Sourced by the run, test and bench scripts: make sure Debian packages are
# there, installing them when we are root, else saying what to run.
ensure_packages() {
    local missing=()
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}"
        DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
            DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
    else
        echo "KORVANE needs these Debian packages:"
        echo "    sudo apt-get install ${missing[*]}"
        return 1
    fi
}

BUILD_PACKAGES=(cmake make g++ libncurses-dev libpulse-dev)
# The Debian package: CPack's dependency list, lintian, the manual page.
PACKAGE_PACKAGES=(dpkg-dev file lintian man-db)
TEST_PACKAGES=(googletest libgtest-dev tmux bash-completion direwolf strace "${PACKAGE_PACKAGES[@]}")
# The fuzz targets: clang with libFuzzer and the sanitizers' runtimes.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)

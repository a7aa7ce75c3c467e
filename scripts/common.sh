# Shared by ./run and ./test: install what is missing, then configure and
# build one build tree. Sourced, not run.

SUITE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Installs the packages of scripts/packages.txt that are not installed yet;
# silent when nothing is missing.
ensure_packages() {
    local wanted missing=()
    mapfile -t wanted < <(grep -v '^\s*#' "$SUITE_ROOT/scripts/packages.txt" | grep -v '^\s*$')
    for pkg in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq >/dev/null
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# build_tree DIR [cmake options...]: configures DIR once, then builds it.
# The build log is kept in DIR/build.log and shown only when a step fails.
build_tree() {
    local dir="$SUITE_ROOT/$1"
    shift
    mkdir -p "$dir"
    if [ ! -f "$dir/build.ninja" ]; then
        if ! cmake -S "$SUITE_ROOT" -B "$dir" -G Ninja "$@" >"$dir/configure.log" 2>&1; then
            cat "$dir/configure.log"
            return 1
        fi
    fi
    if ! cmake --build "$dir" >"$dir/build.log" 2>&1; then
        grep -v '^\[[0-9]*/[0-9]*\]' "$dir/build.log" | tail -n 80
        return 1
    fi
}

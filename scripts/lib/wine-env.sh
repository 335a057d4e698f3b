# Sourced by the Wine scripts: the project's own prefix, headless, quiet unless the
# caller asks for Wine's debug channels.
export WINEPREFIX="${UASYNC_WINEPREFIX:-$(cd "$(dirname "$0")/.." && pwd)/build-win/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

#!/usr/bin/env bash
# Installs Pintavel for real with `cmake --install` into staging folders (DESTDIR) and checks what
# a desktop gets: the program's own folder with the help pages beside the executable and the
# splash and presets in its data folder, the link on the PATH, a menu entry and an AppStream file
# that their validators accept, and the icon in every size. Then starts the installed program the
# way its menu entry does and the way the link does, under an X server of its own, and sees it
# find its splash, its presets and its help.
#
#   Install.sh BUILD_DIR SOURCE_DIR VERSION DESKTOP_PREFIX
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xserver.sh"
require_arguments 4 "BUILD_DIR SOURCE_DIR VERSION DESKTOP_PREFIX" "$@"
build=$(realpath "$1")
source=$(realpath "$2")
version=$3
links=$4
require_tools cmake desktop-file-validate appstreamcli Xvfb xdotool xwininfo

work=$(mktemp -d "${TMPDIR:-/tmp}/pintavel-install.XXXXXX")
xvfb_pid='' app_pid=''
step() { echo "== $*"; }
fail() {
    echo "FAILED: $*" >&2
    exit 1
}
cleanup() {
    local status=$?
    trap - EXIT
    [[ -n $app_pid ]] && stop_process "$app_pid"
    [[ -n $xvfb_pid ]] && stop_process "$xvfb_pid"
    if ((status == 0)); then
        rm -rf "$work"
    else
        echo "program output:" >&2
        cat "$work"/pintavel-*.log >&2 2>/dev/null || true
        echo "kept for a look: $work" >&2
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The value of KEY in the [Desktop Entry] group of a menu entry.
entry_value() {
    awk -F= -v key="$2" '/^\[/ { group = $0 } group == "[Desktop Entry]" && $1 == key { sub(/^[^=]*=/, ""); print; exit }' "$1"
}

# Width and height of a PNG file, from its header.
png_size() {
    local bytes
    bytes=$(od -An -tu1 -j16 -N8 "$1" | tr -s ' ' | sed 's/^ //')
    read -r a b c d e f g h <<<"$bytes"
    echo "$((a << 24 | b << 16 | c << 8 | d))x$((e << 24 | f << 16 | g << 8 | h))"
}

# ---- The layout, for the usual prefix and for one with a blank in it ------------------------------

prefixes=("/opt/pintavel" "/srv/paint tools/pintavel")
for i in "${!prefixes[@]}"; do
    prefix=${prefixes[$i]}
    root=$work/root$i
    step "cmake --install with the prefix \"$prefix\" into $root"
    DESTDIR=$root cmake --install "$build" --prefix "$prefix" >"$work/install$i.log" ||
        { cat "$work/install$i.log" >&2; fail "the install failed"; }
    app=$root$prefix

    [[ -x $app/bin/pintavel && -x $app/bin/run-pintavel ]] || fail "no program or launcher in $app/bin"
    for page in help.html about.html; do
        [[ -s $app/bin/Help/$page ]] || fail "no help page $page beside the program"
    done
    grep -q "Pintavel $version" "$app/bin/Help/about.html" || fail "about.html does not name version $version"
    cmp -s "$source/data/splash.bmp" "$app/data/splash.bmp" || fail "the installed splash.bmp differs"
    diff -r "$source/data/Presets" "$app/data/Presets" || fail "the installed Presets differ from data/Presets"

    link=$root$links/bin/pintavel
    [[ -L $link ]] || fail "no link $link"
    [[ $(readlink -f "$link") == "$app/bin/run-pintavel" ]] || fail "$link leads to $(readlink -f "$link")"

    entry=$root$links/share/applications/org.pintavel.Pintavel.desktop
    desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
    [[ $(entry_value "$entry" Path) == "$prefix/data" ]] || fail "the entry's working folder is $(entry_value "$entry" Path)"
    exec_line=$(entry_value "$entry" Exec)
    # The pictures a file manager opens with the program come last, as local paths.
    [[ $exec_line == *" %F" ]] || fail "the entry's Exec takes no files: $exec_line"
    exec_line=${exec_line% %F}
    # Quoted by the entry's rules where the path needs it: inside quotes \" \` \$ \\ are escaped.
    if [[ $exec_line == \"*\" ]]; then
        exec_line=${exec_line:1:-1}
        exec_line=$(printf '%s' "$exec_line" | sed 's/\\\(["`$\\]\)/\1/g')
    fi
    [[ $exec_line == "$prefix/bin/pintavel" ]] || fail "the entry runs \"$exec_line\""
    [[ $(entry_value "$entry" MimeType) == "image/bmp;image/jpeg;image/png;" ]] ||
        fail "the entry offers the types \"$(entry_value "$entry" MimeType)\""

    icon=$(entry_value "$entry" Icon)
    icons=$root$links/share/icons/hicolor
    [[ -s $icons/scalable/apps/$icon.svg ]] || fail "no scalable icon $icon.svg"
    for size in 16 22 24 32 48 64 128 256 512; do
        png=$icons/${size}x$size/apps/$icon.png
        [[ -s $png ]] || fail "no $png"
        [[ $(png_size "$png") == "${size}x$size" ]] || fail "$png is $(png_size "$png")"
    done

    metainfo=$root$links/share/metainfo/org.pintavel.Pintavel.metainfo.xml
    appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $metainfo"
    grep -q '<launchable type="desktop-id">org.pintavel.Pintavel.desktop</launchable>' "$metainfo" ||
        fail "the AppStream file does not launch the menu entry"
    grep -q "<release version=\"$version\"" "$metainfo" || fail "the AppStream file has no release $version"
    for type in image/bmp image/jpeg image/png; do
        grep -q "<mediatype>$type</mediatype>" "$metainfo" || fail "the AppStream file does not list $type"
    done
done

# ---- The installed program, started as the menu entry and as the link start it ----------------------

step "starting an X server"
start_x_server "$work" || fail "no X server could start (see $work/xvfb.log)"
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_FONT_DPI
export XDG_RUNTIME_DIR=$work/xdg
mkdir -m 700 "$XDG_RUNTIME_DIR"
quiet_foreign_sanitizer_reports "$work"

# The help pages open with the desktop's viewer: here a stand-in that writes down what it was given.
mkdir "$work/viewer"
cat >"$work/viewer/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$work/opened"
EOF
chmod +x "$work/viewer/xdg-open"
export PATH=$work/viewer:$PATH

root=$work/root0
app=$root/opt/pintavel
entry=$root$links/share/applications/org.pintavel.Pintavel.desktop

# Starts the program with "$@" in a folder; waits for its frame and the real 420 x 240 splash.
start() {
    local folder=$1 log=$2
    shift 2
    (cd "$folder" && exec "$@") >"$log" 2>&1 &
    app_pid=$!
    frame=$(wait_for_window Pintavel) || fail "no frame window"
    local id geometry found='' i=0
    while [[ -z $found ]] && ((i++ < 100)); do
        for id in $(xdotool search --onlyvisible --class '^pintavel$' 2>/dev/null); do
            geometry=$(xdotool getwindowgeometry "$id" 2>/dev/null | awk '/Geometry:/ { print $2 }')
            [[ $geometry == 420x240 ]] && found=$id
        done
        sleep 0.1
    done
    [[ -n $found ]] || fail "no 420 x 240 splash: the program did not read its splash.bmp"
    # Message boxes carry the program's name as their title, as the frame and the untitled splash do.
    [[ -z $({ windows_named Pintavel; windows_named pintavel; } | grep -vx -e "$found" -e "$frame") ]] ||
        fail "a message box came up at start-up"
    # The program's working folder is the data folder, whose shipped Presets/ its dialogs offer.
    local cwd
    cwd=$(readlink "/proc/$app_pid/cwd") # the launcher and the subshell hand their process on
    [[ $cwd == "$app/data" ]] || fail "the program runs in $cwd, not in $app/data"
}

step "as the menu entry starts it: Exec in the folder Path"
exec_line=$(entry_value "$entry" Exec)
start "$root$(entry_value "$entry" Path)" "$work/pintavel-entry.log" "$root${exec_line% %F}"
step "F1 opens the help page beside the installed program"
xdotool windowfocus --sync "$frame" key F1
for ((i = 0; i < 100; i++)); do
    [[ -s $work/opened ]] && break
    sleep 0.1
done
[[ $(cat "$work/opened" 2>/dev/null) == "file://$app/bin/Help/help.html" ]] ||
    fail "the viewer was asked to open \"$(cat "$work/opened" 2>/dev/null)\""
stop_process "$app_pid"
app_pid=

step "the link answers --version without a display"
[[ $(env -u DISPLAY "$root$links/bin/pintavel" --version) == "Pintavel $version" ]] ||
    fail "pintavel --version says \"$(env -u DISPLAY "$root$links/bin/pintavel" --version 2>&1)\""

step "as the link on the PATH starts it, from another folder"
start "$work" "$work/pintavel-link.log" "$root$links/bin/pintavel"
stop_process "$app_pid"
app_pid=

step "passed"

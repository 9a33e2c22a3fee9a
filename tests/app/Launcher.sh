#!/usr/bin/env bash
# The launcher the link on the PATH points to: it starts the program in its data folder, so the
# pictures named on the command line are made absolute first, against the folder it was started
# in. A stand-in program writes down its folder and its arguments.
#
#   Launcher.sh RUN_PINTAVEL
set -euo pipefail
launcher=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/app/bin" "$work/app/data" "$work/pictures here"
cp "$launcher" "$work/app/bin/run-pintavel"
cat >"$work/app/bin/pintavel" <<'STANDIN'
#!/bin/sh
pwd
for argument; do printf '[%s]\n' "$argument"; done
STANDIN
chmod +x "$work/app/bin/run-pintavel" "$work/app/bin/pintavel"
ln -s "$work/app/bin/run-pintavel" "$work/pintavel"

here="$work/pictures here"
# Names that begin like the launcher's own words ("yes/...", "yesfile:...") are names like any
# other, and an empty argument stays empty after "--" too.
got=$(cd "$here" && "$work/pintavel" a.png "sub dir/b.jpg" /abs/c.png file:///d.png --version "" - \
    yes/photo.png yesfile:x.png FILE:///g.png -- -e.png -- /f.png "" file:///h.png yes)
expected="$work/app/data
[$here/a.png]
[$here/sub dir/b.jpg]
[/abs/c.png]
[file:///d.png]
[--version]
[]
[$here/-]
[$here/yes/photo.png]
[$here/yesfile:x.png]
[FILE:///g.png]
[--]
[$here/-e.png]
[$here/--]
[/f.png]
[]
[file:///h.png]
[$here/yes]"
if [[ $got != "$expected" ]]; then
    echo "the launcher passed:" >&2
    printf '%s\n' "$got" >&2
    echo "instead of:" >&2
    printf '%s\n' "$expected" >&2
    exit 1
fi
echo "passed"

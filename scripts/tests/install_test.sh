#!/usr/bin/env bash
# The install rules (cmake/VelInstall.cmake) run with `cmake --install` into scratch prefixes:
# the program with its resources, the link, a valid desktop entry and the three icons; a
# second install over the first; then scripts/install --uninstall, which must leave the
# prefix as it found it.
#   install_test.sh <source dir> <build dir>
set -euo pipefail
top=$1
build=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The whole tree under a folder, one path a line with its type, for before/after comparisons.
tree() { (cd "$1" && find . -printf '%y %p\n' | sort); }
# A PNG's width and height from its header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }'; }
desktop_value() { sed -n "s/^$2=//p" "$1"; }

install_into() {
  cmake --install "$build" --prefix "$1" >"$scratch/install.log" 2>&1 || {
    cat "$scratch/install.log" >&2
    fail "cmake --install into $1 failed"
    return 1
  }
}

# A prefix that already holds some of the shared folders and a file of someone else's.
prefix="$scratch/home/.local"
mkdir -p "$prefix/bin" "$prefix/share/applications"
echo other >"$prefix/bin/other"
before=$(tree "$scratch/home")
install_into "$prefix"

app="$prefix/lib/velmora/velmora"
[ -f "$app" ] && [ -x "$app" ] && cmp -s "$app" "$build/shell/velmora" || fail "$app is not the built program"
[ -L "$prefix/bin/velmora" ] && [ "$(readlink -f "$prefix/bin/velmora")" = "$app" ] ||
  fail "$prefix/bin/velmora is not a link to $app"
! ldd "$app" | grep -F 'not found' || fail "the installed program misses libraries"
repair="$prefix/lib/velmora/resources/gateway-repair/openclaw-gateway-repair.sh"
[ -x "$repair" ] && cmp -s "$repair" "$top/resources/gateway-repair/openclaw-gateway-repair.sh" ||
  fail "the repair script is not installed beside the program"
# The packaged runtime goes along when the build folder holds one.
for f in "$build"/shell/resources/runtime/{node-*.tar.xz,openclaw-*.tgz}; do
  [ -f "$f" ] || continue
  cmp -s "$f" "$prefix/lib/velmora/resources/runtime/${f##*/}" || fail "${f##*/} is not installed"
done

entry="$prefix/share/applications/velmora.desktop"
desktop-file-validate "$entry" || fail "$entry does not validate"
[ "$(desktop_value "$entry" Name)" = Velmora ] || fail "Name is not Velmora"
[ "$(desktop_value "$entry" Exec)" = "$prefix/bin/velmora" ] || fail "Exec is not $prefix/bin/velmora"
[ "$(desktop_value "$entry" Icon)" = velmora ] || fail "Icon is not velmora"
# GDK names the window's class after the program name (g_set_prgname("velmora")), its first
# letter in capitals.
[ "$(desktop_value "$entry" StartupWMClass)" = Velmora ] || fail "StartupWMClass is not Velmora"

icons=([32]=32x32.png [128]=128x128.png [256]=128x128@2x.png)
for size in 32 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/velmora.png"
  cmp -s "$icon" "$top/shell/desktop/icons/${icons[$size]}" || fail "$icon is not ${icons[$size]}"
  [ "$(png_size "$icon")" = "${size}x${size}" ] || fail "$icon is $(png_size "$icon"), not ${size}x${size}"
done

# Installing again over the first keeps the list of what to remove: the folders the first
# install made are still the install's.
manifest="$prefix/lib/velmora/install-manifest.txt"
first_manifest=$(cat "$manifest")
install_into "$prefix"
[ "$(cat "$manifest")" = "$first_manifest" ] || fail "a second install changed the manifest:
$(diff <(echo "$first_manifest") "$manifest")"
grep -qx 'dir share/icons' "$manifest" || fail "the manifest does not hold the icons folder the install made"
! grep -qx 'dir share/applications' "$manifest" || fail "the manifest claims a folder that was there before"

"$top/scripts/install" --uninstall --prefix "$prefix" >/dev/null || fail "scripts/install --uninstall failed"
[ "$(tree "$scratch/home")" = "$before" ] || fail "uninstalling left the prefix changed:
$(diff <(echo "$before") <(tree "$scratch/home"))"

# A prefix the install makes, with characters the desktop entry's Exec key must quote: the
# entry still validates, and uninstalling removes the prefix too.
odd="$scratch/My Apps \$HOME 100%"
install_into "$odd"
desktop-file-validate "$odd/share/applications/velmora.desktop" || fail "the entry under '$odd' does not validate"
[ "$(desktop_value "$odd/share/applications/velmora.desktop" Exec)" = '"'"$scratch"'/My Apps \\$HOME 100%%/bin/velmora"' ] ||
  fail "Exec under '$odd' is $(desktop_value "$odd/share/applications/velmora.desktop" Exec)"
"$top/scripts/install" --uninstall --prefix "$odd" >/dev/null || fail "scripts/install --uninstall under '$odd' failed"
[ ! -e "$odd" ] || fail "uninstalling left $(tree "$odd")"

((failures == 0)) || exit 1
echo "install rules: ok"

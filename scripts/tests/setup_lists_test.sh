#!/usr/bin/env bash
# scripts/setup --list run / --list test: the run list holds none of the packages only the
# suites use and the test list holds the run list; listing calls no installer; and the tree
# configures without the suites on a machine with none of the test libraries.
#   setup_lists_test.sh <source dir>
set -euo pipefail
top=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Stand-ins, first on the PATH, for everything that installs or looks at what is installed:
# each notes its call.
mkdir -p "$scratch/bin" "$scratch/home"
for tool in apt-get apt apt-cache sudo dpkg dpkg-query npm npx node; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\nexit 1\n' "$tool" "$scratch" >"$scratch/bin/$tool"
  chmod +x "$scratch/bin/$tool"
done
list() {
  PATH="$scratch/bin:$PATH" HOME="$scratch/home" VEL_DEV_CACHE="$scratch/cache" XDG_CACHE_HOME="$scratch/cache" \
    "$top/scripts/setup" "$@"
}
run_list=$(list --list run) || fail "scripts/setup --list run failed"
test_list=$(list test --list) || fail "scripts/setup test --list failed"
[ "$(list run --list)" = "$run_list" ] || fail "'run --list' and '--list run' differ"
[ "$(list --list)" = "$test_list" ] || fail "the default list is not the test list"
[ ! -e "$scratch/calls" ] || fail "listing called: $(cat "$scratch/calls")"
[ ! -e "$scratch/cache" ] || fail "listing wrote into the dev cache"

in_list() { grep -qxF -- "$2" <<<"$1"; }

# Used only by the suites: the test libraries, WebDriver and the X server, the update fixtures'
# signer, the desktop entry's validator, the tests' session bus and keyring, the command-line
# tools the suites call, and the LAN-discovery daemons with their libraries.
test_only=(libgtest-dev libgmock-dev libbenchmark-dev googletest webkit2gtk-driver xvfb xauth minisign
           desktop-file-utils gnome-keyring dbus-bin libsecret-tools sqlite3 iproute2
           avahi-daemon avahi-utils libavahi-core7 libdaemon0)
for p in "${test_only[@]}"; do
  ! in_list "$run_list" "$p" || fail "$p is in the run list"
done
for p in libgtest-dev libgmock-dev libbenchmark-dev webkit2gtk-driver xvfb minisign desktop-file-utils; do
  in_list "$test_list" "$p" || fail "$p is missing from the test list"
done
# Building and running the program (the colour emoji font: without it the page draws emoji as
# empty boxes).
for p in g++ cmake ninja-build libsodium-dev libwebkit2gtk-4.1-dev libgtk-3-dev libavahi-client-dev \
         fonts-noto-color-emoji; do
  in_list "$run_list" "$p" || fail "$p is missing from the run list"
done
while IFS= read -r p; do
  in_list "$test_list" "$p" || fail "$p is in the run list but not in the test list"
done <<<"$run_list"

# The configure step as scripts/run does it (the suites off), with the test libraries out of
# reach: a find_package of one of them outside the suites' part of the tree stops it.
no_test_libraries=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_GMock=ON
                   -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
if ! cmake -S "$top" -B "$scratch/build" -G Ninja -DBUILD_TESTING=OFF "${no_test_libraries[@]}" \
     >"$scratch/configure.log" 2>&1; then
  cat "$scratch/configure.log" >&2
  fail "the tree does not configure without the suites and the test libraries"
elif grep -qiE '^(GTest|benchmark|GMock)_' "$scratch/build/CMakeCache.txt"; then
  fail "the configure step without the suites looked for a test library: $(grep -iE '^(GTest|benchmark|GMock)_' "$scratch/build/CMakeCache.txt")"
fi
# With the suites on, the same stand-in must stop it: else the check above proves nothing.
if cmake -S "$top" -B "$scratch/build-tests" -G Ninja -DBUILD_TESTING=ON "${no_test_libraries[@]}" \
   >/dev/null 2>&1; then
  fail "the tree configures with the suites on and GoogleTest out of reach"
fi

((failures == 0)) || exit 1
echo "setup lists: ok"

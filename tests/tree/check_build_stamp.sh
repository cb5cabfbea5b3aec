#!/usr/bin/env bash
# scripts/build skips a build only when nothing the build reads or makes has changed. Checked on
# a small project of its own in a temporary folder, built by the real script: after each change
# below, the script must build again (and put back what was removed), or must not, which it
# shows by whether the build tool said anything.
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The compiler cache would write into the home folder.
export CCACHE_DISABLE=1
unset BUILD_DIR
mkdir -p "$work/p/scripts" "$work/p/src" "$work/p/resources"
cp "$here/scripts/build" "$work/p/scripts/build"
cat >"$work/p/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(stamp CXX)
file(GLOB SOURCES CONFIGURE_DEPENDS src/*.cpp)
add_executable(app ${SOURCES})
set_target_properties(app PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_custom_target(res ALL COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/resources ${CMAKE_BINARY_DIR}/resources)
# Edits a file of the tree while the build runs, once, when the file "edit" asks for it.
add_custom_target(edit ALL COMMAND sh edit.sh WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
CMAKE
echo 'int main() { return 0; }' >"$work/p/src/main.cpp"
echo 'int two() { return 2; }' >"$work/p/src/two.cpp"
echo picture >"$work/p/resources/icon.png"
cat >"$work/p/edit.sh" <<'SH'
if [ -e edit ]; then rm edit; touch -d '+2 min' src/main.cpp; fi
SH
cd "$work/p" || exit 1
failed=0
# Runs the script for the targets $1 and says "built" or "skipped".
build() {
  local said
  said=$(BUILD_TARGETS="$1" scripts/build 2>&1) || { echo "failed: $said"; return; }
  [[ -n $said ]] && echo built || echo skipped
}
# check <what the user did> <expected: built|skipped> <command...>
check() {
  local what=$1 want=$2 got
  shift 2
  "$@"
  got=$(build "${targets:-app res}")
  if [[ $got != "$want" ]]; then
    echo "check_build_stamp: $what: $got, not $want" >&2
    failed=1
  fi
}
nothing() { :; }
build "app res" >/dev/null
check "nothing changed" skipped nothing
check "the copied resource removed in the build folder" built rm build/resources/icon.png
[[ -f build/resources/icon.png ]] || { echo "check_build_stamp: the removed resource was not put back" >&2; failed=1; }
check "the program removed in the build folder" built rm build/app
check "the demo's own folders made in the build folder" skipped mkdir -p build/demo-data/Quillora build/demo-config build/demo-cache
check "a file written in the demo's data folder" skipped touch build/demo-data/Quillora/settings.dat
check "a source's mode changed" skipped chmod 600 src/two.cpp
check "a hard link made to a source, outside the tree" skipped ln src/two.cpp "$work/link"
check "a source read, as a backup reads it" skipped touch -a src/two.cpp
check "a source edited" built touch -d '+1 min' src/two.cpp
check "a source added" built eval "echo 'int three() { return 3; }' >src/three.cpp"
check "a source renamed" built mv src/three.cpp src/four.cpp
check "a source removed" built rm src/four.cpp
check "a resource added" built cp resources/icon.png resources/icon2.png
check "the build run again with nothing changed" skipped nothing
# A file of the tree edited while the build runs: that build read the old one, so the next builds.
targets=all
check "the whole build, once" built nothing
check "asked to edit a source during the build" built touch edit
[[ ! -e edit ]] || { echo "check_build_stamp: the build edited nothing" >&2; failed=1; }
check "a source edited during the last build" built nothing
check "the whole build run again with nothing changed" skipped nothing
exit $failed

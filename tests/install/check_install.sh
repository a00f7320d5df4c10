#!/usr/bin/env bash
# Installs a build tree into a scratch prefix, checks what lands there, then
# builds the example front end against the installed tree twice (pkg-config, and
# a CMake project with find_package) and runs each build.
#   check_install.sh BUILD_DIR SOURCE_DIR LIBDIR INCLUDEDIR CONSUMER_PROJECT EXAMPLE_SOURCE
# The tools come from CMAKE, CMAKE_GENERATOR, CC and PKG_CONFIG; the sound server
# from JACK_DEFAULT_SERVER.
set -euo pipefail
build=$1 source=$2 libdir=$3 includedir=$4 consumer=$5 example=$6

work=$(mktemp -d "${TMPDIR:-/tmp}/vc-install.XXXXXX")
# Kept when a check fails, so the logs can be read.
trap 'rc=$?; if [ $rc -eq 0 ]; then rm -rf "$work"; else echo "left in $work"; fi' EXIT
fail() { echo "FAIL: $*"; exit 1; }

prefix=$work/prefix
"$CMAKE" --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }
lib=$prefix/$libdir

[ -f "$lib/libvelkocore.so.0.1" ] || fail "no $libdir/libvelkocore.so.0.1"
[ "$(readlink "$lib/libvelkocore.so.0")" = libvelkocore.so.0.1 ] || fail "libvelkocore.so.0 is not a link to the library"
[ "$(readlink "$lib/libvelkocore.so")" = libvelkocore.so.0 ] || fail "libvelkocore.so is not a link to the soname"
[ -f "$prefix/$includedir/velkocore.h" ] || fail "no $includedir/velkocore.h"
[ -f "$lib/pkgconfig/velkocore.pc" ] || fail "no pkg-config file"
[ -f "$lib/cmake/velkocore/velkocoreConfig.cmake" ] || fail "no CMake package"
# An installed tree stands on its own: nothing in it points back into the source
# or build tree (the build tree lies below the source tree here, or is named itself).
if leaks=$(grep -rlF -e "$source" -e "$build" "$lib/pkgconfig" "$lib/cmake"); then
  fail "paths of the build tree in: $leaks"
fi
if readelf -d "$lib/libvelkocore.so.0.1" | grep -E 'R(UN)?PATH' | grep -qF -e "$source" -e "$build"; then
  fail "the installed library keeps a run path into the build tree"
fi

# Runs one build of the example front end; its console shows what the engine and
# the example print and nothing of the sound libraries.
run() {
  local exe=$1 out=$work/$2
  mkdir -p "$out"
  ldd "$exe" | grep -F libvelkocore | grep -qF "$lib/" || { ldd "$exe"; fail "$2: not loading the installed library"; }
  "$exe" "$out/velkocore.log" >"$out/stdout" 2>"$out/stderr" || { cat "$out/stdout" "$out/stderr"; fail "$2: exit status"; }
  grep -q "^all good$" "$out/stdout" || { cat "$out/stdout"; fail "$2: checks failed"; }
  grep -v "sound device: None" "$out/stdout" | grep -q "sound device:" || { cat "$out/stdout"; fail "$2: no JACK device"; }
  if grep -q "^ALSA lib" "$out/stderr"; then fail "$2: ALSA wrote to the console"; fi
  if [ -s "$out/stderr" ]; then cat "$out/stderr"; fail "$2: something wrote to standard error"; fi
  echo "$2: all good"
}

# pkg-config, searching the installed tree only.
mkdir -p "$work/pkgconfig"
flags=$(PKG_CONFIG_LIBDIR=$lib/pkgconfig PKG_CONFIG_PATH= "$PKG_CONFIG" --cflags --libs velkocore)
"$CC" -std=c11 -Wall -Wextra -o "$work/pkgconfig/example_frontend" "$example" $flags -lm
LD_LIBRARY_PATH=$lib run "$work/pkgconfig/example_frontend" pkgconfig

# find_package; the executable finds the library through its build run path.
"$CMAKE" -S "$consumer" -B "$work/cmake" -G "$CMAKE_GENERATOR" -DCMAKE_C_COMPILER="$CC" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DVC_EXAMPLE_SOURCE="$example" \
  >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "consumer configure"; }
found=$(sed -n 's/^velkocore_DIR:PATH=//p' "$work/cmake/CMakeCache.txt")
[ "$found" = "$lib/cmake/velkocore" ] || fail "find_package found $found"
"$CMAKE" --build "$work/cmake" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "consumer build"; }
run "$work/cmake/example_frontend" find_package

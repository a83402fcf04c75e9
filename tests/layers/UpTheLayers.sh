#!/usr/bin/env bash
# Links the same call to the navigator once with the navigator's library (it links) and once with only the
# shell layer's library below it (it must not: the navigator's symbols are missing).
# usage: UpTheLayers.sh PACK_BUILD WORK
set -eu
pack_build=$(cd "${1:?usage: UpTheLayers.sh PACK_BUILD WORK}" && pwd)
work=${2:?}
here=$(cd "$(dirname "$0")" && pwd)
pack=$(cd "$here/../.." && pwd)
rm -rf "$work"
mkdir -p "$work"
cmake --install "$pack_build" --prefix "$work/installed" >"$work/install.log"
cmake -S "$here" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$pack/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_PREFIX_PATH="$work/installed" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" --target NavigatorFromNavigator >"$work/good.log" 2>&1 ||
  { cat "$work/good.log"; echo "UpTheLayers: the navigator's own library does not link"; exit 1; }
if cmake --build "$work/build" --target NavigatorFromShell >"$work/bad.log" 2>&1; then
  echo "UpTheLayers: a call to the navigator linked with the shell layer's library alone"
  exit 1
fi
grep -q 'undefined reference to .*navora::TNavora' "$work/bad.log" ||
  { cat "$work/bad.log"; echo "UpTheLayers: the link failed, but not for the navigator's symbols"; exit 1; }
echo "UpTheLayers: the call links with the navigator and not with the shell layer below it"

#!/usr/bin/env bash
# Installs everything the build and the tests need, from Debian's packages only. Idempotent and
# quick when everything is already there. Builds GoogleTest and Bullet for Windows with the mingw
# toolchain into a cache outside the checkout, keyed by version.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/.." && pwd)
cache=${TOVALUNA_CACHE:-$HOME/.cache/tovaluna}
deps=$cache/deps
mkdir -p "$deps"

packages=(
  cmake g++ clang make pkg-config git
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
  wine wine64 xvfb xauth xdotool imagemagick x11-utils x11-xserver-utils xcompmgr xxd
  fonts-ipafont-gothic locales
  libbullet-dev libstb-dev libgtest-dev googletest libbenchmark-dev liblz4-dev libclang-rt-14-dev llvm
  dpkg-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Code page 932 under Wine comes from a Japanese locale; the tests also run the program under an
# American one (code page 1252).
for loc in ja_JP en_US; do
  if ! locale -a 2>/dev/null | grep -qi "^$loc\.utf8\$"; then
    echo "install-deps: generating the $loc.UTF-8 locale"
    localedef -i "$loc" -f UTF-8 "$loc.UTF-8"
  fi
done

toolchain=$top/cmake/mingw-w64-x86_64.cmake

# GoogleTest for Windows, from the sources Debian ships in /usr/src/googletest.
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
gtest_prefix=$deps/gtest
if [ "$(cat "$gtest_prefix/.version" 2>/dev/null)" != "$gtest_version" ]; then
  echo "install-deps: building GoogleTest $gtest_version for Windows"
  rm -rf "$gtest_prefix" "$deps/gtest-build"
  cmake -S /usr/src/googletest -B "$deps/gtest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest_prefix" -Dgtest_disable_pthreads=OFF \
        -DBUILD_GMOCK=OFF >/dev/null
  cmake --build "$deps/gtest-build" -j"$(nproc)" >/dev/null
  cmake --install "$deps/gtest-build" >/dev/null
  rm -rf "$deps/gtest-build"
  echo "$gtest_version" > "$gtest_prefix/.version"
fi

# Bullet (LinearMath, BulletCollision, BulletDynamics) for Windows, from Debian's source package,
# fetched through a private source list so the system's apt set-up stays untouched.
bullet_version=$(dpkg-query -W -f='${Version}' libbullet-dev)
bullet_prefix=$deps/bullet
if [ "$(cat "$bullet_prefix/.version" 2>/dev/null)" != "$bullet_version" ]; then
  echo "install-deps: building Bullet $bullet_version for Windows"
  apt_dir=$deps/apt
  rm -rf "$apt_dir" "$bullet_prefix" "$deps/bullet-src" "$deps/bullet-build"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/parts" "$deps/bullet-src"
  # The source packages come from where this machine's own apt configuration gets its binary
  # packages: each of its entries, turned into a source entry (no address is written in here).
  : > "$apt_dir/sources.list"
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -nE 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$f" >> "$apt_dir/sources.list"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed -E 's/^Types:.*/Types: deb-src/' "$f" > "$apt_dir/parts/$(basename "$f")"
  done
  if ! grep -qs '^deb-src' "$apt_dir/sources.list" && ! grep -qs '^Types:' "$apt_dir"/parts/*.sources; then
    echo "install-deps: this machine's apt configuration (/etc/apt/sources.list and" \
         "/etc/apt/sources.list.d/) names no package source, so Bullet's sources cannot be fetched." \
         "Configure the Debian archive for apt, then run this again." >&2
    exit 1
  fi
  apt_opts=(-o APT::Sandbox::User=root -o Dir::Etc::sourcelist="$apt_dir/sources.list"
            -o Dir::Etc::sourceparts="$apt_dir/parts" -o Dir::State::Lists="$apt_dir/lists" -o APT::Get::List-Cleanup=0)
  apt-get "${apt_opts[@]}" update -qq
  (cd "$deps/bullet-src" && apt-get "${apt_opts[@]}" source --download-only -qq "bullet=$bullet_version" >/dev/null \
     && dpkg-source -x --skip-patches bullet_*.dsc src >/dev/null)
  cmake -S "$deps/bullet-src/src" -B "$deps/bullet-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$bullet_prefix" \
        -DBUILD_SHARED_LIBS=OFF -DBUILD_CPU_DEMOS=OFF -DBUILD_OPENGL3_DEMOS=OFF -DBUILD_BULLET2_DEMOS=OFF \
        -DBUILD_EXTRAS=OFF -DBUILD_UNIT_TESTS=OFF -DBUILD_PYBULLET=OFF -DINSTALL_LIBS=ON \
        -DUSE_GRAPHICAL_BENCHMARK=OFF -DBUILD_ENET=OFF -DBUILD_CLSOCKET=OFF \
        -DUSE_DOUBLE_PRECISION=OFF -DCMAKE_CXX_FLAGS="-w" >/dev/null
  cmake --build "$deps/bullet-build" -j"$(nproc)" --target LinearMath BulletCollision BulletDynamics >/dev/null
  mkdir -p "$bullet_prefix/lib" "$bullet_prefix/include/bullet"
  find "$deps/bullet-build" -name 'lib*.a' -exec cp {} "$bullet_prefix/lib/" \;
  (cd "$deps/bullet-src/src/src" && find . -name '*.h' -exec cp --parents {} "$bullet_prefix/include/bullet/" \;)
  rm -rf "$deps/bullet-src" "$deps/bullet-build" "$apt_dir"
  echo "$bullet_version" > "$bullet_prefix/.version"
fi
echo "install-deps: ready ($deps)"

#!/usr/bin/env bash
# The libraries of the target build that Debian's archive has no PowerPC build of (ICU, Berkeley
# DB 1.85, SQLite, libsodium), cross-built from Debian's source packages as static libraries for
# powerpc-linux-gnu. Each goes to a cache outside the clone, one prefix (include/, lib/) per
# library, keyed by the source package's version and the cross compiler's version, so a second
# run builds nothing:
#   ${UPDATER_TARGET_CACHE:-/var/cache/updater-target}/<name>-<version>-gcc<version>-r<hash>/
# where -r<hash> names how it is built: the library's build function below and our own fixes to
# the package (scripts/target-patches/<package>/), so a change to either builds it again.
# Prints each library's build time, and last the line "prefixes: P1;P2;..." that
# cmake/powerpc-linux-gnu.cmake takes as UPDATER_TARGET_PREFIXES.
# Usage: scripts/target-deps.sh [--prefixes-only]   (exit 2 when a source cannot be fetched)
set -euo pipefail
usage="usage: scripts/target-deps.sh [--prefixes-only]
  Cross-builds ICU, Berkeley DB 1.85, SQLite and libsodium for powerpc-linux-gnu from Debian's
  source packages into \${UPDATER_TARGET_CACHE:-/var/cache/updater-target} (once per version)
  and prints the line \"prefixes: P1;P2;...\" last.
  --prefixes-only  fetch and build nothing: print the cached libraries and that line
Exit status: 0 done, 2 a source package could not be fetched, 1 a build failed."
case ${1:-} in
  -h | --help) echo "$usage"; exit 0 ;;
  "" | --prefixes-only) ;;
  *) echo "target-deps.sh: unknown argument \"$1\" (scripts/target-deps.sh --help shows the usage)" >&2; exit 2 ;;
esac
if (($# > 1)); then
  echo "target-deps.sh: one argument at most (scripts/target-deps.sh --help shows the usage)" >&2
  exit 2
fi
cache=${UPDATER_TARGET_CACHE:-/var/cache/updater-target}
patchdir=$(cd "$(dirname "$0")" && pwd)/target-patches
cross=powerpc-linux-gnu
jobs=2  # the machine is shared: two compilers at most, at low priority
CC="$cross-gcc"
CXX="$cross-g++"
gccver=$($CC -dumpfullversion)
mkdir -p "$cache"
# One builder at a time per cache: a second run (from another checkout) waits, then finds the
# libraries built.
exec 9>"$cache/.lock"
flock 9

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

# A "deb-src" twin of each Debian "deb" entry of the apt configuration, when there is none.
ensure_deb_src() {
  local files=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
  if grep -qsE '^[[:space:]]*(deb-src|Types:.*deb-src)' "${files[@]}"; then return 0; fi
  local out=/etc/apt/sources.list.d/updater-target-src.sources
  {
    # deb822 stanzas whose URIs name a Debian archive, with Types turned to deb-src.
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -e "$f" ] || continue
      awk 'BEGIN { RS = ""; ORS = "\n\n" }
           /(^|\n)Types:[^\n]*deb/ && /(^|\n)URIs:[^\n]*debian/ {
             sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$f"
    done
    # one-line entries: "deb [opts] URI suite comps" -> deb822
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -e "$f" ] || continue
      awk '$1 == "deb" && /debian/ {
             i = 2; if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
             printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents:", $i, $(i + 1)
             for (j = i + 2; j <= NF; j++) printf " %s", $j
             printf "\n\n" }' "$f"
    done
  } | $SUDO tee "$out" >/dev/null
  if [ ! -s "$out" ]; then
    $SUDO rm -f "$out"
    echo "target-deps: no Debian entry in the apt configuration to derive a deb-src entry from" >&2
    return 1
  fi
  echo "target-deps: added $out"
  $SUDO apt-get update -qq
}

# The version apt would fetch for a source package (the cache key).
source_version() {
  apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ { print $2; exit }'
}

# Fetches and unpacks source package $1 (Debian's patches applied) into a fresh folder; prints
# the unpacked tree.
fetch_source() {
  local work
  work=$(mktemp -d "$cache/.src-$1.XXXXXX")
  if ! (cd "$work" && apt-get source -qq "$1" >/dev/null 2>&1); then
    # Some mirrors lack a package's Debian part: the upstream tarball alone then.
    local orig
    orig=$(ls "$work"/*.orig.tar.* 2>/dev/null | head -1)
    [ -n "$orig" ] || return 1
    echo "target-deps: $1: Debian's changes not available, building the upstream sources" >&2
    mkdir "$work/upstream" && tar -xf "$orig" -C "$work/upstream" || return 1
  fi
  find "$work" -mindepth 1 -maxdepth 1 -type d | head -1
}

# build_one NAME SOURCEPKG BUILDFUNCTION: builds into the cache unless it is there already.
prefixes=()
build_one() {
  local name=$1 pkg=$2 fn=$3 version
  version=$(source_version "$pkg")
  if [ -z "$version" ]; then
    echo "target-deps: no source of $pkg known to apt" >&2
    exit 2
  fi
  # How it is built (the build function and our fixes, target-patches/<package>/*.patch) is part
  # of the cache key.
  local patches=() recipe
  shopt -s nullglob
  patches=("$patchdir/$pkg"/*.patch)
  shopt -u nullglob
  recipe=$({ declare -f "$fn"; cat "${patches[@]}" /dev/null; } | sha256sum | cut -c1-8)
  local prefix="$cache/$name-${version//[:~]/_}-gcc$gccver-r$recipe"
  prefixes+=("$prefix")
  if [ -f "$prefix/.done" ]; then
    echo "target-deps: $name $version: cached in $prefix"
    return 0
  fi
  [ -n "${PREFIXES_ONLY:-}" ] && return 0
  local start src
  start=$(date +%s)
  src=$(fetch_source "$pkg") || { echo "target-deps: could not fetch $pkg" >&2; exit 2; }
  rm -rf "$prefix"
  mkdir -p "$prefix/include" "$prefix/lib"
  (cd "$src" && "$fn" "$prefix" "${patches[@]}")
  rm -rf "$(dirname "$src")"
  touch "$prefix/.done"
  echo "target-deps: $name $version built in $(($(date +%s) - start)) s ($prefix)"
}

build_libsodium() {
  local prefix=$1
  [ -x configure ] || nice -n 10 ./autogen.sh -s >/dev/null 2>&1 || autoreconf -fi >/dev/null 2>&1
  nice -n 10 ./configure -q --host=$cross --prefix="$prefix" --disable-shared --enable-static \
    --disable-pie --with-pic=no CFLAGS="-O2" >/dev/null
  nice -n 10 make -s -j$jobs >/dev/null
  make -s install >/dev/null
}

# The 4.4BSD btree/hash/recno code in its 1.85 form, as Debian's db1-compat builds it.
build_db1() {
  local prefix=$1 objs=() f p
  shift
  [ -d db ] && cd db
  for p in "$@"; do patch -s -p1 < "$p"; done
  mkdir -p .obj
  for f in btree/*.c db/*.c hash/*.c mpool/*.c recno/*.c; do
    [ -e "$f" ] || continue
    objs+=(".obj/$(basename "${f%.c}").o")
    nice -n 10 $CC -O2 -D__DBINTERFACE_PRIVATE -Werror=implicit-function-declaration -Werror=int-conversion \
      -include compat.h -I. -c "$f" -o "${objs[-1]}" &
    (( $(jobs -rp | wc -l) >= jobs )) && wait -n
  done
  wait
  $cross-ar rcs "$prefix/lib/libdb1.a" "${objs[@]}"
  cp db.h "$prefix/include/db_185.h"
}

build_sqlite3() {
  local prefix=$1
  mkdir -p bld && cd bld
  # The amalgamation is generated by host tools (tclsh); only sqlite3.c is cross-compiled.
  nice -n 10 ../configure -q >/dev/null
  nice -n 10 make -s sqlite3.c >/dev/null
  nice -n 10 $CC -O2 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_THREADSAFE=0 -c sqlite3.c -o sqlite3.o
  $cross-ar rcs "$prefix/lib/libsqlite3.a" sqlite3.o
  cp sqlite3.h sqlite3ext.h "$prefix/include/"
}

# ICU's common and i18n libraries compiled from their sources with the cross compiler, and the
# data they need: Debian's prebuilt little-endian package turned big-endian (icupkg -tb), cut to
# the collation and locale data, and linked in as the symbol ICU looks for (icudt<major>_dat).
build_icu() {
  local prefix=$1 major dat
  cd source
  major=$(sed -n 's/^#define U_ICU_VERSION_MAJOR_NUM \([0-9]*\).*/\1/p' common/unicode/uvernum.h)
  local flags=(-O2 -DU_STATIC_IMPLEMENTATION -DU_CHARSET_IS_UTF8=1 -DU_HAVE_ATOMIC=1
    -DUCONFIG_NO_LEGACY_CONVERSION=1 -DU_ENABLE_DYLOAD=0 -DU_HAVE_STRTOD_L=0 -Icommon -Ii18n)
  local objs=() f lib
  mkdir -p .obj
  for lib in common i18n; do
    local define=-DU_COMMON_IMPLEMENTATION libname=uc
    [ $lib = i18n ] && define=-DU_I18N_IMPLEMENTATION libname=i18n
    objs=()
    for f in $lib/*.cpp $lib/*.c; do
      [ -e "$f" ] || continue
      local o=".obj/$lib-$(basename "$f").o"
      objs+=("$o")
      local comp=$CXX std=-std=c++17
      [[ $f == *.c ]] && comp=$CC std=-std=c11
      nice -n 10 $comp $std "${flags[@]}" $define -c "$f" -o "$o" &
      (( $(jobs -rp | wc -l) >= jobs )) && wait -n
    done
    wait
    $cross-ar rcs "$prefix/lib/libicu${libname}.a" "${objs[@]}"
  done
  mkdir -p "$prefix/include/unicode"
  cp common/unicode/*.h i18n/unicode/*.h "$prefix/include/unicode/"

  # Data: keep only what upper-casing and the collators read (the root collation and the English
  # tailorings, the locale fallback, the properties and normalisation data), about 1.5 MiB of the
  # 30 MiB package: every program of the build links it.
  dat=data/in/icudt${major}l.dat
  local keep='^(coll/(root|en|en_US|en_US_POSIX|res_index|pool|ucadata)\.(res|icu)'
  keep+='|(root|en|en_US|en_US_POSIX|res_index|pool|likelySubtags|metadata)\.res'
  keep+='|cnvalias\.icu|nfkc\.nrm)$'
  icupkg -l "$dat" | grep -vE "$keep" > .obj/remove.txt || true
  icupkg -tb -r .obj/remove.txt "$dat" ".obj/icudt${major}b.dat"
  # An assembler file rather than objcopy: the object then says the stack is not executable
  # (.note.GNU-stack), which the static programs inherit.
  cat > .obj/icudata.S <<ASM
	.section .rodata
	.balign 16
	.globl icudt${major}_dat
	.type icudt${major}_dat, @object
icudt${major}_dat:
	.incbin "icudt${major}b.dat"
	.size icudt${major}_dat, . - icudt${major}_dat
	.section .note.GNU-stack,"",@progbits
ASM
  (cd .obj && $CC -c icudata.S -o icudata.o)
  $cross-ar rcs "$prefix/lib/libicudata.a" .obj/icudata.o
}

if [ "${1:-}" = --prefixes-only ]; then PREFIXES_ONLY=1; fi
if [ -z "${PREFIXES_ONLY:-}" ]; then
  ensure_deb_src || exit 2
fi
build_one libsodium libsodium build_libsodium
build_one db1 db1-compat build_db1
build_one sqlite3 sqlite3 build_sqlite3
build_one icu icu build_icu
(IFS=';'; echo "prefixes: ${prefixes[*]}")

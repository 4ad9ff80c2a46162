# What tests/packages/check and tests/packages/install share: the packages
# of a build and the checks of what they hold. Sourced; needs $here (this
# folder) and $src (the source tree).

# The Debian packages `make package` builds.
packages="forum2md quillform libquillform-dev python3-quillform"

# deb_of DIR PACKAGE: the .deb file of PACKAGE in DIR (exactly one).
deb_of() {
  set -- "$1"/"$2"_*.deb
  if [ "$#" -ne 1 ] || [ ! -f "$1" ]; then
    echo "not exactly one package file: $*" >&2
    return 1
  fi
  echo "$1"
}

# fail MESSAGE...: says what went wrong and stops.
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# check_commands BINDIR VERSION: runs each command of the packages once.
check_commands() {
  # forum2md -h: usage on standard error, status 0.
  err=$("$1/forum2md" -h 2>&1 >/dev/null) || fail "forum2md -h exited with $?"
  case "$err" in
    *-url*) ;;
    *) fail "forum2md -h printed no usage: $err" ;;
  esac
  out=$("$1/quillform" --version) || fail "quillform --version exited with $?"
  [ "$out" = "quillform $2" ] || fail "quillform --version printed '$out'"
  out=$(printf '<h1>Hi</h1><p>a <b>b</b></p>' | "$1/quillform") || fail "quillform exited with $?"
  [ "$out" = "$(printf '# Hi\n\na **b**')" ] || fail "quillform converted to '$out'"
}

# check_python PYTHONDIR: Debian's python3 imports the package from
# PYTHONDIR and converts with it (PYTHONDIR is put first on its path).
check_python() {
  PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 - "$1" <<'PY' || fail "python3 could not use the quillform package in $1"
import os, sys
where = os.path.realpath(sys.argv[1])
sys.path.insert(0, where)
import quillform
assert os.path.realpath(quillform.__file__).startswith(where + os.sep), quillform.__file__
got = quillform.convert(b"<p>a <b>b</b></p><p><del>d</del></p>", gfm=True)
assert got == "a **b**\n\n~~d~~", repr(got)
PY
}

# check_cxx PKGCONFIGDIR CMAKEDIR SCRATCH: builds tests/consumer/main.cc
# against the library through pkg-config (shared) and find_package (static)
# and runs it. LD_LIBRARY_PATH must let the loader find the shared library.
check_cxx() {
  # Only the given .pc files and the system's, never /usr/local's.
  PKG_CONFIG_LIBDIR="$1:/usr/lib/$(gcc -print-multiarch)/pkgconfig:/usr/lib/pkgconfig:/usr/share/pkgconfig" \
    pkg-config --cflags --libs quillform > "$3/pc-flags" || fail "pkg-config found no quillform in $1"
  # shellcheck disable=SC2046
  c++ -std=c++20 "$src/tests/consumer/main.cc" -o "$3/consumer-pc" $(cat "$3/pc-flags") ||
    fail "the consumer does not build with pkg-config"
  readelf -d "$3/consumer-pc" | grep -q '(NEEDED).*\[libquillform\.so\.' ||
    fail "pkg-config did not link the shared library"
  [ "$("$3/consumer-pc")" = ok ] || fail "the consumer built with pkg-config failed"

  cmake -S "$src/tests/consumer" -B "$3/consumer-cmake" -Dquillform_DIR="$2" >/dev/null ||
    fail "find_package(quillform) failed with $2"
  cmake --build "$3/consumer-cmake" >/dev/null || fail "the consumer does not build with CMake"
  [ "$("$3/consumer-cmake/consumer")" = ok ] || fail "the consumer built with CMake failed"
}

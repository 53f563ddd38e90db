#!/usr/bin/env bash
# Compiles every installed header of the framework alone against the install prefix only, and
# fails when one of them pulls in a header of the engine or of a third-party library (the
# JavaScript engine, libcurl, SQLite, ...), which host apps do not have.
# usage: check_public_headers.sh <install prefix>
set -euo pipefail
prefix=$(realpath "$1")
include="$prefix/include"
CXX=${CXX:-c++}
# Headers of the libraries the framework is built on; none may reach a host app.
forbidden='/(mozjs-[0-9]+|js|curl|gumbo|nlohmann|openssl|unicode|uriparser|libpng[0-9]*)/|/(jsapi|sqlite3|sqlite3ext|httplib|png|zlib|gumbo|uriparser)\.h$'

status=0
count=0
deps_file=$(mktemp)
trap 'rm -f "$deps_file"' EXIT
while IFS= read -r header; do
  rel=${header#"$include/"}
  count=$((count + 1))
  if ! out=$(printf '#include "%s"\n' "$rel" |
      "$CXX" -std=c++20 -Wall -Wextra -Werror -fsyntax-only -MD -MF "$deps_file" \
        -I"$include" -I"$include/TavrixMobileAds" -x c++ - 2>&1); then
    echo "$rel does not compile alone:"; echo "$out"; status=1; continue
  fi
  if bad=$(tr ' \\' '\n\n' < "$deps_file" | grep -E "$forbidden" | sort -u); then
    echo "$rel includes headers of the engine or of third-party libraries:"; echo "$bad"; status=1
  fi
done < <(find "$include/TavrixMobileAds" -name '*.h' | sort)
[ "$count" -gt 0 ] || { echo "No headers under $include/TavrixMobileAds"; exit 1; }
[ "$status" -eq 0 ] && echo "$count installed headers compile alone and include nothing of the engine"
exit $status

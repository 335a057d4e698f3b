#!/usr/bin/env bash
# Builds the Debian package (source and binary) from a clean copy of the tree and
# checks it with lintian. Everything lands in build-deb/: the copy it was built from
# (src/uasync-VERSION), the .deb, .dsc, .tar.xz, .buildinfo and .changes.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
out="$top/build-deb"
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
src="$out/src/uasync-$version"

# What a clone of this working tree holds: the files git knows (changes not yet
# committed included) and new ones it does not ignore; no build folders.
rm -rf "$out"
mkdir -p "$src"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf - | tar -xf - -C "$src"

echo "building uasync $version in $src"
(cd "$src" && dpkg-buildpackage -us -uc -j"${JOBS:-2}" > "$out/build.log" 2>&1) || {
  tail -40 "$out/build.log" >&2
  echo "dpkg-buildpackage failed: $out/build.log" >&2
  exit 1
}
# The outputs go beside the source folder; keep them together in build-deb/.
mv "$out"/src/uasync_"$version"* "$out"/src/uasync-dbgsym_"$version"* "$out"/ 2>/dev/null || true

changes="$out/uasync_${version}_$(dpkg --print-architecture).changes"
echo "lintian $(basename "$changes")"
lintian --fail-on error,warning --display-level '>=warning' "$changes"
ls -1 "$out"/*.deb

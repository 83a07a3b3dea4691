#!/usr/bin/env bash
# make cure's section for a Qt that cannot be built as Debian builds it,
# because the release's archive serves no whole Debian source of its line:
# from what scripts/patched-qt.sh tried (its file RECORD), it writes to OUT
# the section "## make cure: Qt VERSION", saying what was tried, when and
# with what reason, and that neither library was built nor anything
# measured. Exits 2 when RECORD is not such a file, and writes no OUT then.
# Usage: cure-unserved.sh RECORD OUT
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: cure-unserved.sh RECORD OUT" >&2; exit 2; }
record=$1
out=$2
top=$(cd "$(dirname "$0")/.." && pwd)
# FIELD: the record's values of that field, one a line, each line's tab-
# separated values as they stand.
field() { awk -F '\t' -v name="$1" '$1 == name { sub(/^[^\t]*\t/, ""); print }' "$record"; }
[ -f "$record" ] || { echo "cure-unserved.sh: no record $record" >&2; exit 2; }
when=$(field when)
package=$(field package)
installed=$(field installed)
line=$(field line)
listed=$(field listed)
[ -n "$when" ] && [ -n "$package" ] && [ -n "$installed" ] && [ -n "$line" ] ||
    { echo "cure-unserved.sh: $record is not what patched-qt.sh records (when, package, installed, line)" >&2; exit 2; }

{
    echo "## make cure: Qt $installed"
    echo
    echo "Written by \`make cure\` (\`scripts/cure-unserved.sh\`) on $(date -u +%Y-%m-%d), at commit $(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo unknown),"
    echo "on $(. /etc/os-release && echo "$PRETTY_NAME"), $(nproc) processor(s) of $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1): Qt $installed as Debian ships it ($package)."
    echo
    echo "Neither the control nor the patched library was built, and nothing was measured. \`make patched-qt\` (\`scripts/patched-qt.sh\`) builds the control and the patched library from Debian's own source of the installed Qt, the upstream tarball and Debian's, whose \`debian/rules\` gives the configuration and whose patches come first; the release's deb-src archive serves no such source of Qt $line, and a control built otherwise would not be the library as shipped."
    echo
    echo "- When: $when."
    if [ -n "$(field archive)" ]; then
        echo "- The archive: $(field archive | sed 's/^/`deb-src /; s/$/`/' | paste -sd ',' - | sed 's/,/, /g')."
    fi
    if [ -n "$listed" ]; then
        echo "- Its lists give $package $(echo "$listed" | sed 's/ /, /g')."
    else
        echo "- Its lists give no revision of $package."
    fi
    if [ -z "$(field tried)" ]; then
        echo "- Tried: nothing; no revision of Qt $line is listed."
    fi
    field tried | while IFS="$(printf '\t')" read -r revision files; do
        echo "- Tried: \`apt-get source --download-only $package=$revision\`: ${files:+it fetched $(echo "$files" | sed 's/ /, /g'); }apt says:"
        field error | awk -F '\t' -v revision="$revision" '$1 == revision { sub(/^[^\t]*\t/, ""); print "    - `" $0 "`" }'
    done
    echo
    echo "**Not all of it holds:**"
    echo
    echo "- the control and the patched library of Qt $installed cannot be built as Debian builds them: the archive serves no whole Debian source of Qt $line"
} >"$out"

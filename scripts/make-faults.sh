#!/bin/sh
# Makes the fault samples in sample/faults/: small S-record files with LF line
# ends, each of which makes a stream that is asked for its position between
# reads misbehave, and faults.txt, which names each sample with a line on the
# fault it triggers. Their records come from the bundled sample.
# Usage: make-faults.sh [DIR]  (default: sample/faults/)
set -eu

top=$(dirname "$0")/..
dir=${1:-$top/sample/faults}
mkdir -p "$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sh "$top/scripts/make-sample.sh" "$work" 400
records=$work/records.s19
tr -d '\r' <"$work/test.s19" >"$records"
record() { sed -n "$(($1 + 1))p" "$records"; } # record N of the 400-record file: 0 is the S0 header
last=$(tail -n 1 "$records")

# The first k bytes of a UTF-8 sequence that is longer than k: the lead byte
# of a two-byte sequence, the first two bytes of a three-byte one (a euro
# sign's), the first three of a four-byte one (an emoji's).
partial() {
    case $1 in
        1) printf '\337' ;;
        2) printf '\342\202' ;;
        3) printf '\360\237\230' ;;
    esac
}

: >"$dir/faults.txt"
describe() { printf '%s\t%s\n' "$1" "$2" >>"$dir/faults.txt"; }

for k in 1 2 3; do
    # Line 2 does not begin with S315: an intact stream fails it. A stream
    # that drops k characters of the line after the incomplete sequence
    # hands back an S315 record instead.
    {
        record 0
        printf 'x'; partial "$k"; printf '\n'
        printf '%.*s' "$k" XXX; record 1
        record 2
        echo "$last"
    } >"$dir/utf8-k$k-hides-bad-line.s19"
    describe "utf8-k$k-hides-bad-line.s19" \
        "line 1 ends in $k byte(s) of a longer UTF-8 sequence; line 2 is $k X(s) and an S315 record: dropping characters hides the bad line"

    # Every record is good: an intact stream passes. Dropping characters
    # of line 2 breaks its S315.
    {
        record 0
        printf 'x'; partial "$k"; printf '\n'
        record 1
        record 2
        echo "$last"
    } >"$dir/utf8-k$k-breaks-good-line.s19"
    describe "utf8-k$k-breaks-good-line.s19" \
        "line 1 ends in $k byte(s) of a longer UTF-8 sequence; line 2 is a good S315 record: dropping characters breaks it"
done

# The incomplete sequence may end a data record anywhere, here past the
# stream's first 16 KiB read.
{
    sed -n '1,380p' "$records"
    printf '%s' "$(record 380)"; partial 1; printf '\n'
    sed -n '382,$p' "$records"
} >"$dir/utf8-k1-in-data-past-16k.s19"
describe "utf8-k1-in-data-past-16k.s19" \
    "data record 380, past the first 16 KiB, ends in a lone UTF-8 lead byte; every record is good"

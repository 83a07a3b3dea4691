#!/bin/sh
# Makes an S-record file of deterministic bytes with objcopy: an S0 header,
# one S315 data record per 16 bytes, an S7 end record, CRLF line ends. Without
# arguments it makes the bundled sample, sample/test.s19, of 1024 records.
# Usage: make-sample.sh [DIR [RECORDS]]  (writes DIR/test.s19)
set -eu

dir=${1:-$(dirname "$0")/../sample}
records=${2:-1024}
case $records in
    '' | *[!0-9]*) echo "make-sample.sh: RECORDS is a whole number, not '$records'" >&2; exit 2 ;;
esac
mkdir -p "$dir"
cd "$dir"

# Byte i of the image is (167 * i + 13) mod 256: every value 0..255 in turn,
# in an order that repeats every 256 bytes.
perl -e 'print pack("C*", map { (167 * $_ + 13) % 256 } 0 .. $ARGV[0] * 16 - 1)' "$records" > image.bin
objcopy -I binary -O srec --srec-forceS3 --srec-len=16 image.bin test.s19
rm image.bin

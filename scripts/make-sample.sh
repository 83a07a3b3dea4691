#!/bin/sh
# Makes the bundled sample: a 16 KiB image of deterministic bytes, written as
# an S-record file by objcopy (S0 header, 1024 S315 data records, S7 end
# record, CRLF line ends). Usage: make-sample.sh [DIR]  (default: sample/)
set -eu

dir=${1:-$(dirname "$0")/../sample}
mkdir -p "$dir"
cd "$dir"

# Byte i of the image is (167 * i + 13) mod 256: every value 0..255, 64 times.
perl -e 'print pack("C*", map { (167 * $_ + 13) % 256 } 0 .. 16383)' > image.bin
objcopy -I binary -O srec --srec-forceS3 --srec-len=16 image.bin test.s19
rm image.bin

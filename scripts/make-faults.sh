#!/bin/sh
# Makes the fault catalogue in sample/faults/: one small S-record file for
# each kind of fault that make fuzz has found on the Qt versions Debian ships,
# and faults.txt, which names each file with its kind, what s19faults --tsv
# says of it on Qt 6 and on Qt 5 (plain, queried, positions, verdict), and
# what it holds. The records come from the bundled sample's generator.
# The catalogue is made in a scratch folder inside DIR and takes the place
# of the old one only once whole: a full disk or a signal leaves DIR as it
# was.
# The kinds' words are the model's, which fuzzfindings --kinds prints:
# FUZZFINDINGS names the tool (default: build/tools/fuzzfindings).
# Usage: make-faults.sh [DIR]  (default: sample/faults/)
set -eu

top=$(dirname "$0")/..
target=${1:-$top/sample/faults}
findings=${FUZZFINDINGS:-$top/build/tools/fuzzfindings}
if [ ! -x "$findings" ]; then
    echo "make-faults.sh: no fuzzfindings at $findings, which names the kinds: make build, or name it in FUZZFINDINGS" >&2
    exit 1
fi
mkdir -p "$target"
work=$(mktemp -d)
dir=""
trap 'rm -rf "$work" ${dir:+"$dir"}' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
dir=$(mktemp -d "$target/.making.XXXXXX")
# The words of the kinds, by their names (the first field of each line).
"$findings" --kinds >"$work/kinds.tsv"
words() {
    awk -F'\t' -v name="$1" 'NR > 1 && $1 == name { print $2; found = 1 } END { exit !found }' "$work/kinds.tsv" ||
        { echo "make-faults.sh: no kind is named '$1' (fuzzfindings --kinds lists them)" >&2; exit 1; }
}
# The words of a kind named as WRONG | CAUSE.
kind_words() {
    wrong=$(words "${1%% | *}")
    cause=$(words "${1#* | }")
    printf '%s | %s\n' "$wrong" "$cause"
}
sh "$top/scripts/make-sample.sh" "$work" 400
records=$work/records.s19
tr -d '\r' <"$work/test.s19" >"$records"
record() { sed -n "$(($1 + 1))p" "$records"; } # record N of the 400-record file: 0 is the S0 header
last=$(tail -n 1 "$records")
: >"$dir/faults.txt"

# NAME KIND QT6 QT5 DESCRIPTION SCALAR-QT5: one line of faults.txt,
# tab-separated (model/catalogue.h says what each field is).
describe() {
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$dir/faults.txt"
}

# NAME BYTES [LINE-END]: the header, a line of x and BYTES (printf's escapes),
# two good records and the end record. The line after BYTES is record 1: a
# query that lands past its start breaks it, at index 2, where the check
# tests it.
around() {
    end=${3:-\\n}
    {
        record 0 | tr -d '\n'; printf "$end"
        printf "x$2$end"
        record 1 | tr -d '\n'; printf "$end"
        record 2 | tr -d '\n'; printf "$end"
        printf '%s' "$last"; printf "$end"
    } >"$dir/$1"
}

# NAME BYTES: the same with nothing after the line of BYTES but an empty
# line, so that the query runs out of file before it finds the line's end.
before_the_end() {
    {
        record 0; record 1; record 2
        printf "S315$2\n\n"
    } >"$dir/$1"
}

# NAME BYTES AT: records, then a line of S315 and 0s whose BYTES start AT
# bytes before the end of the stream's first 16 KiB read, a line feed, more
# records.
at_chunk_end() {
    {
        sed -n '1,340p' "$records"
        used=$(sed -n '1,340p' "$records" | wc -c)
        printf S315
        head -c $((16384 - $3 - used - 4)) /dev/zero | tr '\0' 0
        printf "$2\n"
        sed -n '342,$p' "$records"
    } >"$dir/$1"
}

# NAME BYTES: the header and two good records, then the end record followed
# by BYTES and no line feed.
after_the_end() {
    { record 0; record 1; record 2; printf "%s$2" "$last"; } >"$dir/$1"
}

# FILE SIZE [ENCODING]: filler of record characters and no line end, up to
# byte SIZE of FILE: whole records (in ENCODING's code units, such as
# UTF-16BE), then single characters S, as far as whole code units reach.
fill_line() {
    n=$(($2 - $(wc -c <"$1")))
    [ "$n" -gt 0 ] || return 0
    encoding=${3:-ASCII}
    width=$(record 1 | tr -d '\n' | iconv -f ASCII -t "$encoding" | wc -c)
    unit=$(printf S | iconv -f ASCII -t "$encoding" | wc -c)
    yes "$(record 1 | tr -d '\n')" | head -n $((n / width)) | tr -d '\n' | iconv -f ASCII -t "$encoding" >>"$1"
    head -c $((n % width / unit)) /dev/zero | tr '\0' S | iconv -f ASCII -t "$encoding" >>"$1"
}

# FILE SIZE END: the same in lines of 80 records, each followed by END
# (printf's escapes), as many as fit, then one line's filler up to SIZE.
fill_lines() {
    long=$(yes "$(record 1 | tr -d '\n')" | head -n 80 | tr -d '\n')
    width=$((${#long} + $(printf "$3" | wc -c)))
    while [ $(($(wc -c <"$1") + width)) -le "$2" ]; do
        printf '%s' "$long" >>"$1"
        printf "$3" >>"$1"
    done
    fill_line "$1" "$2"
}

# NAME PIECES: a file of pieces, separated by commas, as make fuzz places its
# bytes around the stream's read edges (model/finding.h): "line:N", filler up
# to byte N of the file as one line ("line:N:UTF-16BE" and the like in that
# encoding's code units); "lines:N", up to N in lines that end in
# LF, or in CRLF or a lone CR with ":crlf" or ":cr" after N; "in:ENCODING:TEXT",
# TEXT (UTF-8 in printf's escapes) in that encoding; anything else, bytes in
# printf's escapes.
placed() {
    out=$dir/$1
    : >"$out"
    rest=$2,
    while [ -n "$rest" ]; do
        piece=${rest%%,*}
        rest=${rest#*,}
        case $piece in
            line:*:*) piece=${piece#line:}; fill_line "$out" "${piece%%:*}" "${piece#*:}" ;;
            line:*) fill_line "$out" "${piece#line:}" ;;
            lines:*:crlf) piece=${piece#lines:}; fill_lines "$out" "${piece%:crlf}" '\r\n' ;;
            lines:*:cr) piece=${piece#lines:}; fill_lines "$out" "${piece%:cr}" '\r' ;;
            lines:*) fill_lines "$out" "${piece#lines:}" '\n' ;;
            in:*:*) encoding=${piece#in:}; printf "${piece#in:*:}" | iconv -f UTF-8 -t "${encoding%%:*}" >>"$out" ;;
            *) printf "$piece" >>"$out" ;;
        esac
    done
}

# The samples, one block each, a blank line between two: the maker, the
# file's name, its BYTES (printf's escapes) and the maker's last argument if
# any; the kind, as the names of what went wrong and of its cause that
# fuzzfindings --kinds gives the words of (on Qt 6, " / ", and on Qt 5 where
# the majors show different kinds); what
# s19faults --tsv says on Qt 6 and on Qt 5, the latter followed by
# " | scalar: " and what it says on a Qt 5 without its vectorised ASCII path
# where that differs; what the file holds.
while read -r maker name bytes arg; do
    read -r kind
    read -r qt6
    read -r qt5
    read -r text
    read -r _ || true
    case $kind in
    *" / "*) on6=$(kind_words "${kind%% / *}"); on5=$(kind_words "${kind#* / }"); kind="$on6 / $on5" ;;
    *) kind=$(kind_words "$kind") ;;
    esac
    scalar=""
    case $qt5 in *" | scalar: "*) scalar=${qt5#* | scalar: } qt5=${qt5%% | scalar: *} ;; esac
    "$maker" "$name" "$bytes" ${arg:+"$arg"}
    describe "$name" "$kind" "$qt6" "$qt5" "$text" "$scalar"
done <<'EOF'
around query-past-cut-short-at-end.s19 \342\202
past | cut-short-at-line-end
intact 2 1:+2 caught
intact 2 1:+1 caught
line 1 ends in E2 82, two bytes of a three-byte sequence: the query after it lands 2 bytes past its end on Qt 6, 1 on Qt 5, and record 1 loses as many characters

around query-past-cut-short-inside.s19 \342\202x
past | cut-short-inside-line
intact 2 1:+2 caught
intact 2 1:+1 caught
line 1 holds E2 82 before its last character: the same as at the line's end

around query-past-invalid-at-end.s19 \364\220\200
past | invalid-at-line-end
intact 2 1:+3 caught
intact 2 1:+2 caught
line 1 ends in F4 90 80, the start of a code point beyond U+10FFFF: the query lands 3 bytes past its end on Qt 6, 2 on Qt 5

around query-past-invalid-inside.s19 \364\220\200x
past | invalid-inside-line
intact 2 1:+3 caught
intact 2 1:+2 caught
line 1 holds F4 90 80 before its last character: the same as at the line's end

around query-short-cut-short-at-end.s19 \360\360\243\243\200\362 \r\n
short | invalid-utf8-at-line-end
intact 2 1:-1 caught
intact intact true intact
CRLF line ends; line 1 holds a lone F0, a whole four-byte character and ends in a lone F2: on Qt 6 the query lands a byte short of its end, before its line feed, so an empty line comes back before record 1; Qt 5 reads it right

around query-short-cut-short-inside.s19 \342\342\202\254
short | invalid-utf8-inside-line
intact 2 1:-1 caught
intact intact true intact
line 1 holds a lone E2 and a whole euro sign: on Qt 6 the query lands a byte short of its end, before its line feed, so an empty line comes back before record 1; Qt 5 reads it right

before_the_end query-fails-cut-short-at-end.s19 \360\237\230
fails | cut-short-at-line-end
intact 5 3:-130 caught
intact 5 3:-130 caught
data record 3 ends in F0 9F 98 and only an empty line follows: the query runs out of file and returns -1 (INVALID VALUE of txpos), and the stream then never reaches its end, delivering empty lines

before_the_end query-fails-cut-short-inside.s19 \360\237\230x
fails | cut-short-inside-line
intact 5 3:-131 caught
intact 5 3:-131 caught
data record 3 holds F0 9F 98 before its last character, and only an empty line follows: the same as at the line's end

before_the_end query-fails-invalid-at-end.s19 \364\220\200
fails | invalid-at-line-end
intact 5 3:-130 caught
intact 5 3:-130 caught
data record 3 ends in F4 90 80 and only an empty line follows: the query returns -1 and the stream never reaches its end

before_the_end query-fails-invalid-inside.s19 \364\220\200x
fails | invalid-inside-line
intact 5 3:-131 caught
intact 5 3:-131 caught
data record 3 holds F4 90 80 before its last character, and only an empty line follows: the same

at_chunk_end plain-cut-short-at-chunk-end.s19 \342\202 2
plain | cut-short-at-edge
340 341 340:+2 caught
340 341 340:+1 caught
line 340 ends in E2 82 as the first 16 KiB read ends, and its line feed begins the next read: plain reading takes the line feed into the sequence and joins the line with the next; with the query the next line loses characters instead

at_chunk_end plain-invalid-at-chunk-end.s19 \340\200 2
plain | invalid-at-edge
340 341 340:+2 caught
340 341 340:+1 caught
line 340 ends in E0 80, an overlong start, as the first 16 KiB read ends: the same as a sequence cut short there

at_chunk_end plain-feff-across-chunk-end.s19 \357\273\277 2
plain | feff-at-edge
intact intact true intact
340 intact true intact | scalar: intact intact true intact
line 340 ends in U+FEFF (EF BB BF), split by the end of the first 16 KiB read: Qt 5's plain reading drops it where it decodes ASCII with vector instructions (SSE2, NEON), as every byte before it is ASCII; Qt 6, and Qt 5 without that path (i386, armhf), keep it

after_the_end plain-cut-short-at-file-end.s19 \342\202
plain | incomplete-at-file-end
3 3 true intact
3 3 true intact
the end record is followed by E2 82 and no line feed: the stream never delivers the replacement characters of an incomplete sequence at the file's end (the check never looks at the last line)

placed plain-cut-short-at-file-end-utf16.s19 \377\376\015
plain | incomplete-at-file-end-utf16
0 0 true intact
0 0 true intact
a UTF-16LE byte-order mark and one byte more, half a code unit, at the file's end, which the bytes make one replacement character: neither major delivers it, so the line never comes back

placed plain-cut-short-at-file-end-utf32.s19 \377\376\000\000\000
plain | incomplete-at-file-end-utf32
0 0 true intact
0 0 true intact
a UTF-32LE byte-order mark and one byte of a code unit at the file's end: the same in UTF-32

placed query-past-cr-at-chunk-end.s19 \357\273\277,line:16382,\012\015S315000000000DB45B02A950F79E45EC933AE1882FD6D2\015S70500000000FA\015
past | valid-text-near-edge
intact intact 0:+1 intact
intact intact 0:+1 intact
valid text only: a UTF-8 byte-order mark, line 0 of record characters to byte 16382, its line feed, and a CR as the last byte of the first 16 KiB read, then lines that end in a lone CR: the query after line 0 lands a byte past its end, on both majors (in UTF-16 or UTF-32 text a CR as the last code unit of a read does the same, a code unit past); the lines come back whole, so the check sees nothing

placed query-past-feff-after-full-read.s19 \012,line:16383,\012\357\273\277\012S315000000000DB45B02A950F79E45EC933AE1882FD6D2\012S70500000000FA\012
past | feff-after-full-read
intact 4 1:+1 intact
2 3 1:+1 intact | scalar: intact 3 1:+1 intact
valid text only: an empty line, line 1 of record characters whose line feed ends the first 16 KiB read, then a line of only a U+FEFF, and records: on Qt 6 the query after it decodes again from the state saved at that edge with a fresh decoder, which takes the U+FEFF for a byte-order mark, so it lands a byte past the line's end and the next lines lose characters; in UTF-16 and UTF-32 text the same lands 2 and 4 bytes past; Qt 5's query lands a byte past here too (it reads UTF-16 and UTF-32 right), and where it decodes ASCII with vector instructions its plain reading drops the U+FEFF as well

placed query-past-feff-after-full-read-utf16.s19 \377\376,line:16382:UTF-16LE,in:UTF-16LE:\012\357\273\277\012S315000000000DB45B02A950F79E45EC933AE1882FD6D2\012S315000000107D24CB7219C0670EB55C03AA51F89F46C2\012S70500000000FA\012
past | feff-after-full-read
intact 3 2:+2 caught
intact intact true intact
valid UTF-16LE text only: a byte-order mark, line 0 of record characters whose line feed is the last code unit of the first 16 KiB read, a line of only a U+FEFF, and records: on Qt 6 the query after record 1 decodes again from the state saved at that edge with a fresh decoder, which takes the U+FEFF for a byte-order mark, so it lands 2 bytes (a code unit) past the record's end and the next record loses its first character, which the check catches; Qt 5 reads it right (the UTF-16 form of query-past-feff-after-full-read.s19)

placed query-past-feff-after-full-read-utf32.s19 \377\376\000\000,line:16380:UTF-32LE,in:UTF-32LE:\012\357\273\277\012S315000000000DB45B02A950F79E45EC933AE1882FD6D2\012S315000000107D24CB7219C0670EB55C03AA51F89F46C2\012S70500000000FA\012
past | feff-after-full-read
intact 3 2:+4 caught
intact intact true intact
valid UTF-32LE text only: the same in UTF-32: the query after record 1 lands 4 bytes past its end on Qt 6, and the next record loses its first character; Qt 5 reads it right (the UTF-32 form of query-past-feff-after-full-read.s19)

placed query-short-feff-after-full-read.s19 line:16383,\012\357\273\277\012,line:32767,\303\251\012S315000000000DB45B02A950F79E45EC933AE1882FD6D2\012S315000000107D24CB7219C0670EB55C03AA51F89F46C2\012S70500000000FA\012
past | feff-after-full-read / short | feff-after-full-read
intact 3 2:+1 caught
1 1 1:-3 caught | scalar: intact 2 1:-1 caught
valid text only: line 0 of record characters whose line feed ends the first 16 KiB read, line 1 only a U+FEFF that starts the second, and line 2 of record characters up to an e-acute that the end of the second read splits 1|1: Qt 5's plain reading drops line 1's U+FEFF where it decodes ASCII with vector instructions, and its query after line 1 lands 3 bytes short of the line's end, so the dropped U+FEFF comes back as a line of its own before line 2, which the check catches; without that path (i386, armhf) plain reading keeps it, and the query lands a byte short and line 2 comes back changed, which the check catches too (without the split character every position is right); on Qt 6 the query after line 2 lands a byte past its end, as in query-past-feff-after-full-read.s19, and record 1 loses its S

placed query-past-cr-then-split-at-chunk-end.s19 \357\273\277,line:16382,\012\015,lines:32767,\342\202\254\012S315000000000DB45B02A950F79E45EC933AE1882FD6D2\012S315000000107D24CB7219C0670EB55C03AA51F89F46C2\012S70500000000FA\012
past | cr-then-split
intact intact 0:+1 intact
intact 2 0:+1 caught
valid text only: the geometry of query-past-cr-at-chunk-end.s19 (line 0 to byte 16382, its line feed, a CR as the last byte of the first 16 KiB read), then lines that end in LF, the last of them ending in a euro sign that the end of the second read splits 1|2: on both majors the query after line 0 lands a byte past its end; Qt 6 reads on right, but Qt 5's copy of the decoder's state keeps the split character's bytes without their count, so from the second edge on its queries land short and the lines after come back broken; without the CR both read it whole

placed query-past-endless.s19 \327\012\012
past-endless | invalid-utf8
intact 2 0:+1 caught
intact intact true intact
the whole file: a lone D7, the lead byte of a two-byte sequence, a line feed, and an empty line: on Qt 6 the query after line 0 lands a byte past its end, never returns -1, and the stream never reaches its end, delivering empty lines; Qt 5 reads it right

placed query-past-endless-overlong-lead.s19 \301\357\273\277\012\012
past-endless | invalid-utf8
intact intact true intact
intact 2 0:+1 caught
the whole file: a lone C1, a lead byte that UTF-8 never holds, a U+FEFF, a line feed, and an empty line: on Qt 5 the query after line 0 lands a byte past its end and the stream never reaches its end, delivering empty lines; Qt 6 reads it right (the Qt 5 sample of the kind of query-past-endless.s19)

placed query-short-endless.s19 \311\342\202\254\311\342\202\254\360\012\012
short-endless | invalid-utf8
intact 1 0:-2 caught
intact intact true intact
the whole file: twice a lone C9, the lead byte of a two-byte sequence, and a euro sign, then a lone F0, a line feed, and an empty line: on Qt 6 the query after line 0 lands 2 bytes short of its end, so the next line gains a character, and the stream never reaches its end, delivering empty lines; Qt 5 reads it right

placed query-short-feff-at-chunk-start.s19 line:16384,\357\273\277\252\012S315000000000DB45B02A950F79E45EC933AE1882FD6D2\012S70500000000FA\012
short | invalid-utf8-at-line-end
intact intact true intact
0 0 0:-1 missed | scalar: intact intact true intact
line 0 fills the first 16 KiB read with record characters and goes on with U+FEFF and a lone continuation byte (AA) at the start of the second: Qt 5's plain reading drops the U+FEFF where it decodes ASCII with vector instructions, and its query lands a byte short of the line's end, so record 1 comes back empty; the check misses it (line 0 is never tested); Qt 6 reads it right

placed query-short-feff-across-chunk-end.s19 line:16381,\000\357\273\277\012S315000000000DB45B02A950F79E45EC933AE1882FD6D2\012S70500000000FA\012
short | valid-text-near-edge
intact intact true intact
0 0 0:-1 missed | scalar: intact intact true intact
valid text only: line 0 of record characters, a NUL and a U+FEFF that the end of the first 16 KiB read splits 2|1: Qt 5's plain reading drops the U+FEFF where it decodes ASCII with vector instructions, and its query lands a byte short of the line's end, so record 1 comes back empty; Qt 6 reads it right

placed query-short-feff-before-invalid-across-chunk-end.s19 line:16381,\005\357\273\277\376\051\012S315000000000DB45B02A950F79E45EC933AE1882FD6D2\012S70500000000FA\012
short | invalid-utf8-inside-line
intact intact true intact
0 0 0:-1 missed | scalar: intact intact true intact
line 0 of record characters, a control character and a U+FEFF that the end of the first 16 KiB read splits 2|1, then FE, a byte that UTF-8 never holds, and a parenthesis: Qt 5's plain reading drops the U+FEFF where it decodes ASCII with vector instructions, and its query lands a byte short of the line's end, so record 1 comes back empty; the check misses it (line 0 is never tested); Qt 6 reads it right (the Qt 5 sample of the kind of query-short-cut-short-inside.s19)

placed query-changes-line-cut-short-at-chunk-end.s19 \012,lines:16382:cr,\054\360\226\260\015S315000000000DB45B02A950F79E45EC933AE1882FD6D2\015S70500000000FA\015
true | invalid-utf8
1 1 true intact
intact 1 true intact
lines that end in a lone CR to byte 16382, then a comma and F0 96 B0, three bytes of a four-byte sequence, across the end of the first 16 KiB read: every position the query returns is right, yet with the query line 1 comes back otherwise than without it, on both majors (and Qt 6's plain reading gets it wrong too); the check never tests line 1

EOF

# Whole: the new catalogue takes the old one's place, file by file renamed
# within DIR.
rm -f "$target"/*.s19
mv "$dir"/* "$target"/

#!/usr/bin/env bats
# scripts/run-sample.sh (make run) with stand-ins for s19check: the report
# as the check wrote it, then one line that says what it means, and the
# check's own status.

bats_load_library bats-support
bats_load_library bats-assert

script=$BATS_TEST_DIRNAME/../../scripts/run-sample.sh

# A stand-in that writes REPORT (printf's escapes) and exits with STATUS.
stub() { # REPORT STATUS
    check=$BATS_TEST_TMPDIR/s19check
    printf '#!/bin/sh\n[ "${1-}" = --version ] && { echo "s19check 1.0 (Qt 9.8.7)"; exit 0; }\nprintf "%s"\nexit %s\n' \
        "$1" "$2" >"$check"
    chmod +x "$check"
}

@test "a report that passes says so, and what the sample cannot show" {
    stub '\\nstream creation OK\\n#0 '"'"'S0'"'"'\\nfile has been read OK' 0
    run sh "$script" "$check"
    assert_success
    # The report as it was written, a line end after it, an empty line, the verdict.
    assert_output --partial "$(printf "\nstream creation OK\n#0 'S0'\nfile has been read OK\n\nPassed: Qt 9.8.7 read the bundled sample whole.")"
    assert_equal "${#lines[@]}" 4 # bats leaves the empty lines out
    assert_line --index 3 --partial "make faults shows"
}

@test "a report with a finding, or a failed run, is a failure, with the check's status" {
    for run in '\\nstream creation OK\\n#2 '"'"'S31'"'"'\\nINVALID LINE HAS BEEN READ:0' \
        '\\nstream creation OK\\nINVALID VALUE of txpos\\nfile has been read OK:0' '\\nopen FAILED:255'; do
        stub "${run%:*}" "${run##*:}"
        run sh "$script" "$check"
        assert_equal "$status" "${run##*:}"
        assert_line --partial "Failed: the check ended with"
        assert_line --partial "(status ${run##*:})"
    done
}

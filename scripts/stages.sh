# Sourced by test.sh and run-suite.sh: `timed <name> <command...>` runs a stage and notes
# its time in $QUILL_STAGES, which test.sh prints at the end, also after a failure.
timed() {
    local name=$1 start=$SECONDS status=0
    shift
    "$@" || status=$?
    local mark=""
    [[ $status -eq 0 ]] || mark=" (failed)"
    [[ -n "${QUILL_STAGES:-}" ]] &&
        printf '  %-24s %5ds%s\n' "$name" $((SECONDS - start)) "$mark" >>"$QUILL_STAGES"
    return $status
}

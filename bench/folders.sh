# Sourced by bench/run: KORVANE started in a folder of many files, as a
# download folder or a mail spool is (long names, each shown by an alias):
# seconds from the start to its first screen, and from Alt-R to the
# browser's listing. The anchor: `ls -l` of the same folder, which reads
# every name and the size of each as the listing does.
#
#   KORVANE_FOLDERS="1000 2000" bench/run --folders    other sizes

read -r -a FOLDER_COUNTS <<<"${KORVANE_FOLDERS:-1000 10000 100000}"
FOLDER_TIMEOUT_S=120
FOLDER_POLL_S=0.005

# The folder of count files, made once and started in by every run.
folder_make() {
    local count=$1 dir
    dir=$(fresh_dir "folder-$count")
    seq -f "$dir/message-%06g.eml" 1 "$count" | xargs touch
    echo "$dir"
}

now_s() { echo "$EPOCHREALTIME"; }

# Waits until the pane shows the text: the time it did, or nothing after
# the timeout.
shown_at() {
    local dir=$1 text=$2 end=$((${EPOCHREALTIME%.*} + FOLDER_TIMEOUT_S))
    while ((${EPOCHREALTIME%.*} <= end)); do
        screen_of "$dir" | grep -qF -- "$text" && { now_s; return 0; }
        sleep "$FOLDER_POLL_S"
    done
    return 1
}

folder_trial() {
    local count=$1 run=$2 dir=$work/folder-$1 t0 t1 t2 t3 a0 a1
    t0=$(now_s)
    tmux_start "$dir" "$(program_cmd korvane pty "$dir")"
    if ! t1=$(shown_at "$dir" "$KORVANE_READY"); then
        note "folder of $count files, run $run: no first screen within $FOLDER_TIMEOUT_S s"
        record folder "$count" "$run" fail
        stop_tmux "$dir"
        return
    fi
    sleep "$KORVANE_PAUSE_S"   # a key in the start-up pause waits for its end
    t2=$(now_s)
    tmx "$dir/sock" send-keys -t bench M-r
    if ! t3=$(shown_at "$dir" "Entries"); then
        note "folder of $count files, run $run: no listing within $FOLDER_TIMEOUT_S s"
        record folder "$count" "$run" fail
        stop_tmux "$dir"
        return
    fi
    stop_tmux "$dir"
    a0=$(now_s)
    ls -l "$dir" >/dev/null
    a1=$(now_s)
    record folder "$count" "$run" "$(awk -v a="$t1" -v b="$t0" 'BEGIN{printf "%.3f", a-b}')" \
        "$(awk -v a="$t3" -v b="$t2" 'BEGIN{printf "%.3f", a-b}')" "$(awk -v a="$a1" -v b="$a0" 'BEGIN{printf "%.3f", a-b}')"
}

folder_runs() {
    local count r
    for count in "${FOLDER_COUNTS[@]}"; do
        note "a folder of $count files: first screen and listing, $RUNS runs"
        folder_make "$count" >/dev/null
        for ((r = 1; r <= RUNS; r++)); do folder_trial "$count" "$r"; done
    done
}

# The table's rows (after the helpers of bench/run's table).
folder_rows() {
    local count k a f
    for count in "${FOLDER_COUNTS[@]}"; do
        f="\$1==\"folder\" && \$2==\"$count\" && \$4!=\"fail\""
        k=$(med "$f {print \$4}") a=$(med "$f {print \$6}")
        row "10 $count files: first screen, s" "$(spread "$f {print \$4}" %.3f)" "ls -l" "$(spread "$f {print \$6}" %.3f)" \
            "$(ratio "$k" "$a")" "" ""
        k=$(med "$f {print \$5}")
        row "   $count files: Alt-R listing, s" "$(spread "$f {print \$5}" %.3f)" "ls -l" "$(spread "$f {print \$6}" %.3f)" \
            "$(ratio "$k" "$a")" "" ""
    done
}

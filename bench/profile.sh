# Sourced by bench/run --profile, after the table: where korvane's time
# goes. System calls per second while idle and per megabyte in a flood
# (strace -c attached to the running program), the flood's CPU time by
# function (perf on the CPU clock, where perf is there and works), and its
# instructions and calls by function per received byte (callgrind). Uses
# run's helpers.

PROFILE_IDLE_S=10
PROFILE_STRACE_BYTES=4000000
PROFILE_CALLGRIND_BYTES=1000000

# strace -c's table, its counts also per second (or per MB).
strace_table() {
    local file=$1 per=$2 unit=$3
    [ -s "$file" ] || { echo "    none"; return; }
    awk -v per="$per" -v unit="$unit" '
        /^ *[0-9.]+ +[0-9.]+ +[0-9]+ +[0-9]+/ && !/total$/ {
            calls = $4; name = $NF
            printf "    %-18s %9d calls %10.1f %s\n", name, calls, calls / per, unit
        }
        /total$/ { printf "    %-18s %9d calls %10.1f %s\n", "total", $4, $4 / per, unit }' "$file"
}

# A korvane on a line of ours, ready; the line's driver takes commands.
profile_start() {
    local dir=$1 prefix=$2
    mkfifo "$dir/cmd" "$dir/ans"
    "$D/bench_line" serve --path-file "$dir/line" <"$dir/cmd" >"$dir/ans" &
    pids+=($!)
    exec {pto}>"$dir/cmd" {pfrom}<"$dir/ans"
    wait_file "$dir/line" || return 1
    tmux_start "$dir" "exec $prefix $KORVANE --com1 $(cat "$dir/line"),unpaced"
    wait_screen "$dir" "$KORVANE_READY" 120 || return 1
    sleep "$KORVANE_PAUSE_S"
}

profile_stop() {
    local dir=$1
    echo quit >&"$pto"
    exec {pto}>&- {pfrom}<&-
    stop_tmux "$dir"
}

profile_flood() {
    local dir=$1 bytes=$2 timeout=$3 answer
    echo "flood $bytes 99 $dir/sock bench $timeout" >&"$pto"
    read -r -u "$pfrom" answer
    echo "$answer"
}

echo
echo "Where korvane's time goes (Release build)"

dir=$(fresh_dir profile-idle)
if profile_start "$dir" ""; then
    pid=$(pane_pid "$dir")
    timeout -s INT "$PROFILE_IDLE_S" strace -f -c -p "$pid" -o "$dir/strace" 2>/dev/null
    echo "  idle, system calls over $PROFILE_IDLE_S s:"
    strace_table "$dir/strace" "$PROFILE_IDLE_S" "a second"
    profile_stop "$dir"
fi

dir=$(fresh_dir profile-strace)
if profile_start "$dir" ""; then
    pid=$(pane_pid "$dir")
    strace -f -c -p "$pid" -o "$dir/strace" 2>/dev/null &
    tracer=$!
    sleep 0.5
    profile_flood "$dir" "$PROFILE_STRACE_BYTES" 120 >/dev/null
    kill -INT "$tracer"
    wait "$tracer"
    echo "  flood of $PROFILE_STRACE_BYTES bytes, system calls:"
    strace_table "$dir/strace" "$(awk -v b="$PROFILE_STRACE_BYTES" 'BEGIN{print b/1e6}')" "a MB"
    profile_stop "$dir"
fi

# Sampled on the CPU clock (no hardware counters needed): the real run's
# shares, render included at its real rate.
if command -v perf >/dev/null && perf record -e cpu-clock -o "$work/perf.probe" true >/dev/null 2>&1; then
    dir=$(fresh_dir profile-perf)
    if profile_start "$dir" ""; then
        pid=$(pane_pid "$dir")
        perf record -e cpu-clock -F 5000 -p "$pid" -o "$dir/perf.data" >/dev/null 2>&1 &
        sampler=$!
        sleep 0.5
        profile_flood "$dir" "$FLOOD_BYTES" 120 >/dev/null
        kill -INT "$sampler"
        wait "$sampler"
        profile_stop "$dir"
        echo "  flood of $FLOOD_BYTES bytes, share of korvane's CPU time by function (perf, cpu-clock):"
        perf report -i "$dir/perf.data" --no-children --stdio --sort dso,symbol 2>/dev/null |
            awk '/^ +[0-9.]+%/ {
                s = $0; sub(/^ +/, "", s); sub(/ +- +-.*$/, "", s)
                printf "    %s\n", substr(s, 1, 100); if (++n == 30) exit }'
    fi
fi

dir=$(fresh_dir profile-callgrind)
if profile_start "$dir" "valgrind --tool=callgrind --callgrind-out-file=$dir/callgrind.out"; then
    pid=$(pane_pid "$dir")
    profile_flood "$dir" "$PROFILE_CALLGRIND_BYTES" 300 >/dev/null
    kill -TERM "$pid"
    for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    profile_stop "$dir"
    echo "  flood of $PROFILE_CALLGRIND_BYTES bytes under callgrind, instructions by function, own (per byte):"
    echo "  (the render runs at most 60 times a second of wall time, so under callgrind's"
    echo "   slowness it weighs about 15 times more than in a real run)"
    callgrind_annotate "$dir/callgrind.out" 2>/dev/null |
        awk -v b="$PROFILE_CALLGRIND_BYTES" '/^ *[0-9,]+ \( *[0-9.]+%\) / && !/PROGRAM TOTALS/ {
                s = $0; sub(/^ +/, "", s)
                ir = s; sub(/ .*$/, "", ir); gsub(",", "", ir)
                sub(/^[0-9,]+ \( *[0-9.]+%\) +/, "", s)
                sub(/^\?\?\?:/, "", s); sub(/^[.\/][^:]*:/, "", s); sub(/ \[.*$/, "", s)
                printf "    %8.1f  %s\n", ir / b, substr(s, 1, 100)
                if (++n == 25) exit }'
    echo "  calls per received byte:"
    awk -v b="$PROFILE_CALLGRIND_BYTES" '
        /^c?fn=\(/ {
            kind = substr($0, 1, index($0, "=") - 1)
            id = substr($0, index($0, "(") + 1); id = substr(id, 1, index(id, ")") - 1)
            rest = substr($0, index($0, ")") + 2)
            if (rest != "") name[id] = rest
            cur = (kind == "cfn") ? id : ""
            next
        }
        /^calls=/ { if (cur != "") { n[cur] += substr($1, 7) + 0; cur = "" } }
        END { for (i in n) if (n[i] / b >= 0.05) printf "%d %.3f %s\n", n[i], n[i] / b, substr(name[i], 1, 90) }
        ' "$dir/callgrind.out" | sort -rn | head -n 20 | awk '{c = $2; $1 = ""; $2 = ""; sub(/^ +/, ""); printf "    %8.3f  %s\n", c, $0}'
fi

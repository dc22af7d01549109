# DOSBox helpers for the scripts that run programs plain and packed (sourced, not run):
# one headless configuration, one exit-code ladder, one way to start a run.

# Writes a DOSBox configuration for headless runs at the given cycles ("max", "fixed 3000").
dosbox_conf() {
    local file=$1 cycles=$2
    cat > "$file" <<CONF
[sdl]
fullscreen=false
output=surface
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=normal
cycles=$cycles
[mixer]
nosound=true
[speaker]
pcspeaker=false
[midi]
mpu401=none
[autoexec]
CONF
}

# Batch lines that write NAME's exit code into NAME.RC after it ran: DOSBox itself always
# exits 0, so the code comes back through an errorlevel ladder; TOP and above read "TOP+".
errorlevel_ladder() {
    local name=$1 top=$2 n
    printf 'if errorlevel %d goto %s_X\r\n' "$top" "$name"
    for ((n = top - 1; n >= 0; n--)); do printf 'if errorlevel %d goto %s_%d\r\n' "$n" "$name" "$n"; done
    printf ':%s_X\r\necho %d+ > %s.RC\r\ngoto %s_E\r\n' "$name" "$top" "$name" "$name"
    for ((n = top - 1; n >= 0; n--)); do printf ':%s_%d\r\necho %d > %s.RC\r\ngoto %s_E\r\n' "$name" "$n" "$n" "$name" "$name"; done
    printf ':%s_E\r\n' "$name"
}

# Runs COMMAND on drive C = DIR in a headless DOSBox with its own HOME, ended after LIMIT
# seconds (killed 5 s later if it ignores that: a program that hangs the emulator must
# fail the run, not stall it); DOSBox's own output goes to LOG.
dosbox_run() {
    local home=$1 conf=$2 dir=$3 limit=$4 command=$5 log=$6
    HOME="$home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        timeout -k 5 "$limit" dosbox -conf "$conf" -c "mount c $dir" -c "c:" -c "$command" -c exit > "$log" 2>&1
}

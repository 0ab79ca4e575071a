# bash completion for orvix: its options, the values of those that take a
# word from a fixed set, the --in kinds, and the port names --list gives.

# The word being completed, split at blanks only (the default word breaks
# also split at ':' and '='), and the one before it.
_orvix_words()
{
    local line=${COMP_LINE:0:COMP_POINT}
    cur=${line##*[[:blank:]]}
    line=${line%"$cur"}
    line=${line%"${line##*[![:blank:]]}"}
    prev=${line##*[[:blank:]]}
}

# COMPREPLY from the candidates that start with $cur, each less the part
# of $cur that bash counts as an earlier word (up to its last ':' or '=',
# where those break words).
_orvix_reply()
{
    local breaks="" lead="" candidate
    [[ $COMP_WORDBREAKS == *=* ]] && breaks+="="
    [[ $COMP_WORDBREAKS == *:* ]] && breaks+=":"
    [[ -n $breaks ]] && lead=${cur%"${cur##*["$breaks"]}"}
    COMPREPLY=()
    for candidate in "$@"; do
        [[ $candidate == "$cur"* ]] && COMPREPLY+=("${candidate#"$lead"}")
    done
}

# Port names of one kind (alsa or jack) from `orvix --list`, whose lines
# read "kind:N  name" or "kind:N  name  (address)".
_orvix_ports()
{
    local kind=$1 line name
    while IFS= read -r line; do
        [[ $line == "$kind":[0-9]* ]] || continue
        name=${line#*  }
        name=${name%  (*)}
        printf '%s\n' "$kind:$name"
    done < <("${COMP_WORDS[0]}" --list 2>/dev/null)
}

_orvix()
{
    local cur prev
    _orvix_words
    local value=$cur option=$prev
    if [[ $cur == --*=* ]]; then
        option=${cur%%=*}
        value=${cur#*=}
    fi

    case $option in
    --in)
        cur=$value
        case $value in
        raw:* | smf:*)
            local prefix=${value%%:*}: path
            local -a paths=()
            while IFS= read -r path; do
                if [[ -d $path ]]; then
                    path+=/
                elif [[ $prefix == smf: && ${path,,} != *.mid && ${path,,} != *.smf ]]; then
                    continue # a MIDI file is .mid or .smf
                fi
                paths+=("$prefix$path")
            done < <(compgen -f -- "${value#*:}")
            [[ $value == raw:* ]] && paths+=("raw:-")
            _orvix_reply "${paths[@]}"
            [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == */ ]] && compopt -o nospace 2>/dev/null
            ;;
        serial:*)
            local -a devices=()
            local device
            for device in /dev/tty[A-Z]* /dev/serial/by-id/*; do
                [[ -e $device ]] && devices+=("serial:$device")
            done
            _orvix_reply "${devices[@]}"
            ;;
        alsa:* | jack:* | rawmidi:*)
            local -a ports=()
            mapfile -t ports < <(_orvix_ports "${value%%:*}")
            _orvix_reply "${ports[@]}"
            local i
            for i in "${!COMPREPLY[@]}"; do
                COMPREPLY[i]=$(printf '%q' "${COMPREPLY[i]}")
            done
            ;;
        *)
            _orvix_reply demo hex: raw: smf: serial: rawmidi: alsa alsa: jack jack:
            [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *: ]] && compopt -o nospace 2>/dev/null
            ;;
        esac
        return
        ;;
    --card) cur=$value; _orvix_reply mpu401 vrk none; return ;;
    --cpu) cur=$value; _orvix_reply 8086 186 286 386; return ;;
    --display) cur=$value; _orvix_reply auto vga ega cga mda hercules mcga pcjr; return ;;
    --mpu-fault)
        cur=$value
        _orvix_reply none never-ready ignore-first-reset no-reset-ack wrong-ack late-ack bad-version \
            no-version not-ready-for-uart
        return
        ;;
    --rate) cur=$value; _orvix_reply max wire; return ;;
    --dump) cur=$value; _orvix_reply text ansi json html; return ;;
    --dump-at) cur=$value; _orvix_reply exit idle; return ;;
    --log-format) cur=$value; _orvix_reply text json; return ;;
    --thru | --send-to)
        cur=$value
        _orvix_reply jack jack: alsa alsa: raw: serial:
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *: ]] && compopt -o nospace 2>/dev/null
        return
        ;;
    --trace-format) cur=$value; _orvix_reply text json; return ;;
    --trace-time) cur=$value; _orvix_reply start delta wall; return ;;
    --middle-c) cur=$value; _orvix_reply C3 C4 C5; return ;;
    --send) cur=$value; _orvix_reply identity gm-on all-notes-off; return ;;
    --capture)
        cur=$value
        mapfile -t COMPREPLY < <(compgen -f -- "$value")
        return
        ;;
    --log | --trace)
        cur=$value
        local -a paths=()
        mapfile -t paths < <(compgen -f -- "$value")
        _orvix_reply - "${paths[@]}"
        return
        ;;
    --ignore)
        # A comma-separated list: the kinds not yet in it after what stands
        # up to its last comma.
        cur=$value
        local kinds=${value%"${value##*,}"} kind
        local -a candidates=()
        for kind in notes aftertouch controllers programs bend sysex common clock sensing realtime; do
            [[ ,$kinds == *,"$kind",* ]] || candidates+=("$kinds$kind")
        done
        _orvix_reply "${candidates[@]}"
        return
        ;;
    --channels) COMPREPLY=(); return ;;
    --mpu-port | --mpu-irq | --keys | --timeout | --history)
        COMPREPLY=()
        return
        ;;
    esac

    if [[ $cur == -* ]]; then
        _orvix_reply --help --version --in --list --card --mpu-port --mpu-irq --mpu-fault --cpu --display \
            --rate --headless --keys --dump --dump-at --timeout --log --log-format --capture --force --thru --stats \
            --ignore --channels --trace --trace-format --trace-time --middle-c --history --send --send-to
        return
    fi
    COMPREPLY=()
}

complete -F _orvix orvix

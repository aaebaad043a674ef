# bash completion for speaker                              -*- shell-script -*-
# Subcommands, their options, the values an option takes, tunes and files.
# Works with bash-completion (for its file matching) and without it.

_speaker_commands="score check trace play render export import info list"

# The options of each subcommand, as its --help lists them.
_speaker_options() {
    local sound="--samplerate --speaker --speed --engine --tick --start-time --end-time --repeat --fade --gain
        --normalize --loudness --mute -q --quiet --progress --no-progress --watch"
    case $1 in
        score) echo "--tick --stats --notes" ;;
        check) echo "--tick" ;;
        trace) echo "--engine --tick --end-time" ;;
        play) echo "$sound --device --list-devices --view" ;;
        render) echo "$sound -o --output --format --quality --float --stems --force" ;;
        export) echo "-o --output --format --engine --speed --tick --force -q --quiet --calibrate --score-only --concert" \
            "--width --height --pixels-per-second --start-time --end-time" ;;
        import) echo "-o --output --format --grid --voices --octave --tune --engine --concert --force -q --quiet" ;;
        info | list) echo "--speed --engine --tick --json" ;;
    esac
    echo "-h --help"
}

# _speaker_files [EXTENSION...]: files with these extensions, and folders.
_speaker_files() {
    if declare -F _filedir >/dev/null; then
        if [ $# -eq 0 ]; then _filedir; else _filedir "@($(IFS='|'; echo "$*"))"; fi
        return
    fi
    local IFS=$'\n' f
    for f in $(compgen -f -- "$cur"); do
        if [ -d "$f" ]; then
            COMPREPLY+=("$f/")
        elif [ $# -eq 0 ]; then
            COMPREPLY+=("$f")
        else
            local e
            for e in "$@"; do [[ $f == *."$e" ]] && COMPREPLY+=("$f"); done
        fi
    done
    compopt -o nospace 2>/dev/null
}

# Words from a list, one per line (a device's name holds blanks), quoted for
# the command line.
_speaker_lines() {
    local line
    while IFS= read -r line; do
        [[ $line == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "$line")")
    done
}

_speaker() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    # --option=value: bash splits the '=' into a word of its own.
    if [[ $cur == "=" ]]; then
        cur=""
    elif [[ $prev == "=" && $COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    local command="" i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            -*) ;;
            *) command=${COMP_WORDS[i]}; break ;;
        esac
    done
    if [ -z "$command" ]; then
        COMPREPLY=($(compgen -W "$_speaker_commands -h --help --version" -- "$cur"))
        return
    fi

    case $prev in
        --engine) COMPREPLY=($(compgen -W "wave pulse" -- "$cur")); return ;;
        --speaker) COMPREPLY=($(compgen -W "pc flat" -- "$cur")); return ;;
        --mute) COMPREPLY=($(compgen -W "1 2 3" -- "$cur")); return ;;
        --samplerate) COMPREPLY=($(compgen -W "8000 11025 22050 44100 48000 96000 192000" -- "$cur")); return ;;
        --format)
            case $command in
                render) COMPREPLY=($(compgen -W "wav rf64 flac aiff ogg opus mp3 raw" -- "$cur")) ;;
                export) COMPREPLY=($(compgen -W "dos asm midi png svg pdf" -- "$cur")) ;;
                import) COMPREPLY=($(compgen -W "midi rtttl play abc" -- "$cur")) ;;
            esac
            return ;;
        --quality) COMPREPLY=($(compgen -W "0 1 2 3 4 5 6 7 8 9 10" -- "$cur")); return ;;
        --grid) COMPREPLY=($(compgen -W "auto 1/1 1/2 1/3 1/4 1/6 1/8 1/12 1/16" -- "$cur")); return ;;
        --device)
            # A sound server that does not answer must not hold the shell.
            _speaker_lines < <(timeout 2 "${COMP_WORDS[0]}" play --list-devices 2>/dev/null)
            return ;;
        -o | --output)
            case $command in
                render) _speaker_files wav rf64 flac aiff ogg opus mp3 raw ;;
                export) _speaker_files com exe mid midi png svg pdf ;;
                import) _speaker_files tune ;;
            esac
            return ;;
        --speed | --start-time | --end-time | --repeat | --fade | --gain | --loudness | --tick | --width | --height | \
            --pixels-per-second | --from | --to | --voices | --octave | --tune)
            return ;;  # a number or a list: nothing to offer
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_speaker_options "$command")" -- "$cur"))
        return
    fi
    case $command in
        list) ;;
        import) _speaker_files mid midi rtttl rtx txt bas abc ;;
        *)
            COMPREPLY=($(compgen -W "trio solo duet" -- "$cur"))
            _speaker_files tune ;;
    esac
}
complete -F _speaker speaker

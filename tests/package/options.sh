#!/usr/bin/env bash
# The bash and zsh completions and the man page know every subcommand of
# speaker and every option of each, as the built speaker's --help lists
# them, and nothing more; and the completions offer what an option takes.
# The completions run for real: bash's function as bash calls it, zsh's in
# an interactive zsh on a pseudo-terminal.
#   tests/package/options.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: options.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
speaker=$build/cli/speaker
completion=$source_dir/completions/speaker.bash
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
check() {  # check NAME COMMAND...: reports and remembers a failure
    local name=$1; shift
    if "$@"; then echo "options: $name: ok"; else echo "options: $name: FAILED"; failed=1; fi
}
# same_set NAME EXPECTED GOT: two lists of words, one a line, hold the same
# words (a folder with or without its trailing slash: bash-completion adds it
# when it shows the list).
same_set() {
    local missing extra
    missing=$(comm -23 <(sed 's|/$||' <<<"$2" | sort -u) <(sed 's|/$||' <<<"$3" | sort -u) | paste -sd ' ')
    extra=$(comm -13 <(sed 's|/$||' <<<"$2" | sort -u) <(sed 's|/$||' <<<"$3" | sort -u) | paste -sd ' ')
    [ -z "$missing" ] || echo "  $1 lacks: $missing"
    [ -z "$extra" ] || echo "  $1 offers as well: $extra"
    [ -z "$missing$extra" ]
}

# What --help says.
subcommands=$("$speaker" --help | sed -n '/^Subcommands:/,/^$/p' | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p')
help_options() {  # the options of subcommand $1, short and long, one a line
    "$speaker" "$1" --help | sed -n '/^Options:/,/^[A-Z]/p' | grep -oE '^  (-[A-Za-z0-9],)?--[a-z][a-z0-9-]*' |
        tr ',' '\n' | sed 's/^ *//'
}
echo "options: subcommands: $(paste -sd ' ' <<<"$subcommands")"

# --- bash: the function as bash calls it, with and without bash-completion ---
# bash_complete SETUP WORD...: what Tab offers for the last word, one a line.
bash_complete() {
    local setup=$1; shift
    (cd "$work/cwd" && SDL_AUDIODRIVER=dummy bash --norc --noprofile -c '
        setup=$1 completion=$2; shift 2
        [ "$setup" = bash-completion ] && source /usr/share/bash-completion/bash_completion
        source "$completion"
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
        _speaker speaker "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}"' _ "$setup" "$completion" "$speaker" "$@")
}
mkdir -p "$work/cwd/tunes"
: >"$work/cwd/mine.tune"
: >"$work/cwd/song.mid"
: >"$work/cwd/notes.txt"

# Cases: the words typed (the last one being completed) | the words offered.
value_cases=(
    "play --engine |pulse wave"
    "render solo --speaker |flat pc"
    "play --mute |1 2 3"
    "render solo --format |aiff flac mp3 ogg opus raw rf64 wav"
    "export solo --format |asm dos midi pdf png svg"
    "play tr|trio"
    "check |duet mine.tune solo trio tunes/"
    "import |notes.txt song.mid tunes/"
    "import --format |abc midi play rtttl"
    "import --octave |"
    "import --tune |"
    "export solo --width |"
)
setups=(plain)
[ -f /usr/share/bash-completion/bash_completion ] && setups+=(bash-completion)
for setup in "${setups[@]}"; do
    got=$(bash_complete "$setup" "")
    check "bash ($setup): speaker Tab offers every subcommand" \
        same_set "bash" "$subcommands"$'\n-h\n--help\n--version' "$got"
    for sub in $subcommands; do
        got=$(bash_complete "$setup" "$sub" "-")
        check "bash ($setup): speaker $sub - Tab offers its options" same_set "bash $sub" "$(help_options "$sub")" "$got"
    done
    # bash splits --option=value at the '=': the words it then gives.
    for case in "${value_cases[@]}" "play --engine =|pulse wave" "render solo --format = o|ogg opus"; do
        typed=${case%%|*}
        read -ra words <<<"$typed"
        [[ $typed == *" " ]] && words+=("")
        got=$(bash_complete "$setup" "${words[@]}")
        check "bash ($setup): speaker $typed Tab offers ${case#*|}" \
            same_set "bash '$typed'" "$(tr ' ' '\n' <<<"${case#*|}")" "$got"
    done
    # A device's name holds blanks: offered quoted, as the shell needs it.
    got=$(bash_complete "$setup" play --device "")
    check "bash ($setup): speaker play --device Tab offers the devices, quoted ($got)" \
        test "$got" = 'System\ audio\ output\ device'
done

# --- zsh: typed into an interactive zsh, Tab pressed, the screen read ---
if command -v zsh >/dev/null; then
    lines=("speaker ")
    for sub in $subcommands; do lines+=("speaker $sub -"); done
    for case in "${value_cases[@]}"; do lines+=("speaker ${case%%|*}"); done
    lines+=("speaker play --device ")
    (cd "$work/cwd" && PATH=$build/cli:$PATH SDL_AUDIODRIVER=dummy \
        timeout 120 zsh -f "$here/zsh_complete.zsh" "$source_dir/completions" "${lines[@]}") >"$work/zsh.txt"
    screen() {  # screen LINE: what zsh showed for LINE
        awk -v want="=== $1" '$0 == want { on = 1; next } /^=== / { on = 0 } on' "$work/zsh.txt"
    }
    shows_all() {  # shows_all LINE WORD...: each word is on the screen
        local text word ok=0
        text=$(screen "$1"); shift
        for word in "$@"; do grep -qF -- "$word" <<<"$text" || { echo "  not shown: $word"; ok=1; }; done
        return $ok
    }
    check "zsh: speaker Tab shows every subcommand" shows_all "speaker " $subcommands
    for sub in $subcommands; do
        got=$(screen "speaker $sub -" | grep -oE '(^| )--?[a-z][a-z0-9-]*' | sed 's/^ //')
        check "zsh: speaker $sub - Tab shows its options" same_set "zsh $sub" "$(help_options "$sub")" "$got"
    done
    for case in "${value_cases[@]}"; do
        # shellcheck disable=SC2086
        check "zsh: speaker ${case%%|*}Tab shows ${case#*|}" shows_all "speaker ${case%%|*}" ${case#*|}
    done
    check "zsh: speaker play --device Tab offers the devices" \
        shows_all "speaker play --device " 'System\ audio\ output\ device'
else
    echo "options: no zsh (scripts/install-deps installs it): its completion is not tried"
fi

# --- the man page ---
# As it is in the source tree it reads as it is: no placeholder for the build.
placeholders() { ! grep -n '@[A-Za-z_]*@' "$source_dir"/man/*.1; }
check "the man pages in the source tree hold no build placeholders" placeholders
page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$source_dir/man/speaker.1" 2>/dev/null)
in_page() {
    local word ok=0
    for word in "$@"; do grep -qE -- "(^|[^a-z-])$word([^a-z-]|$)" <<<"$page" || { echo "  not in man/speaker.1: $word"; ok=1; }; done
    return $ok
}
check "man/speaker.1 names every subcommand" in_page $subcommands
for sub in $subcommands; do
    # shellcheck disable=SC2046
    check "man/speaker.1 names every option of $sub" in_page $(help_options "$sub" | grep -- '^--')
done
# --help names an option's value as the page does ("--speed FACTOR", "--speed factor").
help_values() {  # "--option VALUE" for each option of subcommand $1 that takes one, one a line
    "$speaker" "$1" --help | sed -n '/^Options:/,/^[A-Z]/p' |
        sed -nE 's/^  (-[A-Za-z0-9],)?(--[a-z][a-z0-9-]*) ([^ ]+).*/\2 \3/p'
}
same_value_words() {
    local line ok=0
    while read -r line; do
        grep -qiF -- "$line" <<<"$page" || { echo "  man/speaker.1 does not name: $line"; ok=1; }
    done < <(help_values "$1")
    return $ok
}
for sub in $subcommands; do
    check "man/speaker.1 names the values of $sub's options as its --help does" same_value_words "$sub"
done

exit $failed

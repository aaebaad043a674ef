#!/usr/bin/env zsh
# zsh_complete.zsh COMPLETION_DIR LINE...: types each LINE into an
# interactive zsh (on a pseudo-terminal, zsh/zpty) that loads the
# completions in COMPLETION_DIR, presses Tab, and prints what zsh showed,
# each after a line "=== LINE".
emulate -L zsh
zmodload zsh/zpty
local dir=$1 line out chunk
shift
zpty -b shell 'TERM=dumb zsh -f -i'
zpty -w shell "PS1='> '; unsetopt zle_bracketed_paste; bindkey -e; fpath=(${(q)dir} \$fpath);
  autoload -Uz compinit; compinit -u -D; LISTMAX=100000; print READY"
zpty -r shell out '*READY*'
for line in "$@"; do
    zpty -w -n shell "$line"$'\t'
    out=
    # A listing comes within a moment; read until the terminal is quiet.
    local quiet=0
    while (( quiet < 5 )); do
        sleep 0.1
        if zpty -rt shell chunk; then
            out+=$chunk
            while zpty -rt shell chunk; do out+=$chunk; done
            quiet=0
        else
            (( quiet++ ))
        fi
    done
    print -r -- "=== $line"
    print -r -- "${out//$'\r'/}"
    zpty -w -n shell $'\C-u'  # the next line starts empty
done
zpty -d shell

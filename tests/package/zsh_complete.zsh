#!/usr/bin/env zsh
# zsh_complete.zsh COMPLETION_DIR LINE...: types each LINE into an
# interactive zsh (on a pseudo-terminal, zsh/zpty) that loads the
# completions in COMPLETION_DIR, presses Tab, and prints what zsh showed,
# each after a line "=== LINE".
emulate -L zsh
zmodload zsh/zpty
local dir=$1 line out
shift
zpty -b shell 'TERM=dumb zsh -f -i'
zpty -w shell "PS1='> '; unsetopt zle_bracketed_paste; bindkey -e; fpath=(${(q)dir} \$fpath);
  autoload -Uz compinit; compinit -u -D; LISTMAX=100000; echo READY$(( 6 * 7 ))"
zpty -r shell out "*READY42*"
# Keys typed before zle reads them would meet the terminal's own line
# editing (its Ctrl-U kills the line): each line waits for the prompt.
zpty -r shell out '*> *'
integer n=0
for line in "$@"; do
    # Tab, then (once zle is done with it: keys are taken in order) clear the
    # line and run a command whose output marks the end of what Tab showed.
    # The marker's text as typed differs from its output, so the typed echo
    # is not mistaken for it.
    (( n++ ))
    zpty -w -n shell "$line"$'\t'$'\C-u'"echo END\$(( $n * 1000 ))"$'\n'
    zpty -r shell out "*END$(( n * 1000 ))*"
    print -r -- "=== $line"
    print -r -- "${out//$'\r'/}"
    zpty -r shell out '*> *'
done
zpty -d shell

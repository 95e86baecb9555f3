# bash completion for morvane: its options, and file names everywhere else
# (the file after -d, program files and archives in input mode, listings in
# output mode). Installed as "morvane" in bash-completion's folder.

_morvane()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()
    # An option word, but not the file name that -d takes.
    if [[ $cur == -* && ${COMP_WORDS[COMP_CWORD - 1]} != -d ]]; then
        COMPREPLY=($(compgen -W '-i -o -h -t -a -s -d -2 -3 -5 -7 -1
            --check --auto --exact --disk --disk= --replace --labels --labels=keep --number --number=
            --renumber --renumber= --quiet --help --version' -- "$cur"))
    fi
    # Nothing offered: bash completes a file name.
}
complete -o default -F _morvane morvane

# bash completion for morvane: its options, the names --dialect takes, and
# file names everywhere else (the file after -d, program files and archives
# in input mode, listings in output mode). Installed as "morvane" in
# bash-completion's folder.

_morvane()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local dialects='basic2 graphics52 tfc3 basic70 basic71 basic35 basic4 basic1 simons basic10 basic65 auto'
    COMPREPLY=()
    # bash splits --dialect=NAME at the equals sign, unless told not to.
    if [[ $cur == --dialect=* ]]; then
        COMPREPLY=($(compgen -P --dialect= -W "$dialects" -- "${cur#--dialect=}"))
    elif [[ $cur == = && $prev == --dialect ]]; then
        COMPREPLY=($(compgen -W "$dialects"))
    elif [[ $prev == = && ${COMP_WORDS[COMP_CWORD - 2]} == --dialect ]]; then
        COMPREPLY=($(compgen -W "$dialects" -- "$cur"))
    # An option word, but not the file name that -d takes.
    elif [[ $cur == -* && $prev != -d ]]; then
        COMPREPLY=($(compgen -W '-i -o -h -t -a -s -d -2 -3 -5 -7 -1
            --check --auto --dialect= --exact --disk --disk= --replace --labels --labels=keep --number --number=
            --renumber --renumber= --quiet --help --version' -- "$cur"))
    fi
    # Nothing offered: bash completes a file name.
}
complete -o default -F _morvane morvane

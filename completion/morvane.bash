# bash completion for morvane: its options and the values of those that take
# a name (the names --dialect takes among them), and file names everywhere
# else (the file after -d, program files and archives in input mode,
# listings in output mode). Installed as "morvane" in bash-completion's folder.

_morvane()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local dialects='basic2 graphics52 tfc3 basic70 basic71 basic35 basic4 basic1 simons basic10 basic65 auto'
    COMPREPLY=()
    # bash splits --dialect=NAME at the equals sign, unless told not to.
    if [[ $cur == --dialect=* ]]; then
        COMPREPLY=($(compgen -P --dialect= -W "$dialects" -- "${cur#--dialect=}"))
        return
    fi
    # bash splits "--notation=pe" at the "=": the option is two words back.
    local option=
    if [[ $prev == = ]]; then
        option=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == = ]]; then
        option=$prev
        cur=
    fi
    case $option in
    --dialect) COMPREPLY=($(compgen -W "$dialects" -- "$cur")); return ;;
    --notation) COMPREPLY=($(compgen -W 'tok64 petcat unicode' -- "$cur")); return ;;
    --charset) COMPREPLY=($(compgen -W 'graphics text' -- "$cur")); return ;;
    --names) COMPREPLY=($(compgen -W 'own other' -- "$cur")); return ;;
    esac
    # An option word, but not the file name that -d takes.
    if [[ $cur == -* && $prev != -d ]]; then
        COMPREPLY=($(compgen -W '-i -o -h -t -a -s -d -2 -3 -5 -7 -1
            --check --auto --dialect= --exact --disk --disk= --replace --notation= --charset= --names=other
            --labels --labels=keep --number --number= --renumber --renumber= --quiet --help --version' -- "$cur"))
    fi
    # Nothing offered: bash completes a file name.
}
complete -o default -F _morvane morvane

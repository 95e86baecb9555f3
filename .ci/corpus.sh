# The folder of real programs for the scripts, sourced by them. It is
# $MORVANE_CORPUS when that is set; otherwise what the build named (its
# cache variable MORVANE_CORPUS); otherwise the folder beside the project
# that the build's default names too.
#   corpus=$(corpusof <build dir>)
corpusof() {
    if [ -n "${MORVANE_CORPUS:-}" ]; then
        echo "$MORVANE_CORPUS"
        return
    fi
    local cached=
    [ -f "$1/CMakeCache.txt" ] && cached=$(sed -n 's/^MORVANE_CORPUS:[A-Z]*=//p' "$1/CMakeCache.txt")
    if [ -n "$cached" ]; then
        echo "$cached"
    else
        echo "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/../shared/corpus"
    fi
}

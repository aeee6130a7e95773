# Sourced by the project's scripts, whose header comment ends with a
# "usage:" line: `usage` prints that header, and `take_arguments N "$@"`
# answers --help with it (exit 0) and refuses an option or more than N
# arguments with it on standard error (exit 2), before anything runs.
usage() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }
take_arguments() {
  local most=$1
  shift
  case "${1:-}" in
    -h|--help) usage; exit 0 ;;
    -*) usage >&2; exit 2 ;;
  esac
  if (($# > most)); then usage >&2; exit 2; fi
}

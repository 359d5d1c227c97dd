#!/bin/sh
# What help2man reads to make the manual page: `updatefw --help` and, after it, the
# usage, arguments and options of each command it lists (each `updatefw COMMAND
# --help` up to its first two empty lines, where the notes the whole program's help
# already holds begin). Both come from the program itself, so the page cannot drift.
# Usage: help-all.sh UPDATEFW --help | --version
set -eu
program=$1
shift
case "${1:-}" in
--version) exec "$program" --version ;;
--help) ;;
*) echo "usage: help-all.sh UPDATEFW --help|--version" >&2; exit 1 ;;
esac
help=$("$program" --help)
printf '%s\n' "$help"
commands=$(printf '%s\n' "$help" | sed -n '/^Commands:$/,/^$/{/^  [a-z]/s/^  \([a-z-]*\).*/\1/p}')
[ -n "$commands" ] || { echo "help-all.sh: no commands in $program --help" >&2; exit 1; }
for command in $commands; do
  printf '\nCommand %s:\n\n' "$command"
  # its summary, then (a paragraph of its own) its usage, arguments and options
  "$program" "$command" --help | awk 'empty && /^$/ { exit } { empty = /^$/; print } NR == 1 { print "" }'
done

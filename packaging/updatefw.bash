# Bash completion of updatefw: its commands, each command's options (both read from the
# program's own --help, so they follow the program), --device from the devices
# `updatefw list --json` shows (on the simulated machine when --simulate is given), and
# *.hex files for FILE and IN.
_updatefw() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local program=${COMP_WORDS[0]} command= simulate=() i word
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case $word in
    --simulate | --simulate=*) [ -z "$command" ] && simulate=("$word") ;;
    -*) ;;
    *) [ -z "$command" ] && command=$word ;;
    esac
  done

  case $prev in
  -d | --device)
    local devices
    devices=$("$program" "${simulate[@]}" list --json 2>/dev/null |
      sed -n 's/^{"type":"drive",.*"device":"\([^"]*\)".*/\1/p')
    COMPREPLY=($(compgen -W "$devices" -- "$cur"))
    return
    ;;
  -l | --log | --log-dir | --report)
    COMPREPLY=($(compgen -f -- "$cur"))
    return
    ;;
  -e | --expect | -J | --jobs | -r | --record-size | -n | --count | --idle-exit)
    return
    ;;
  esac

  local help
  if [ -z "$command" ]; then
    help=$("$program" --help 2>/dev/null)
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "$(_updatefw_options "$help")" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$(printf '%s\n' "$help" |
        sed -n '/^Commands:$/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')" -- "$cur"))
    fi
    return
  fi
  if [[ $cur == -* ]]; then
    help=$("$program" "$command" --help 2>/dev/null)
    COMPREPLY=($(compgen -W "$(_updatefw_options "$help")" -- "$cur"))
    return
  fi
  # FILE, IN and OUT: HEX files (and the folders on the way to them)
  local IFS=$'\n'
  COMPREPLY=($(compgen -o plusdirs -f -X '!*.[hH][eE][xX]' -- "$cur"))
  compopt -o filenames 2>/dev/null
}

# The options of a --help text: the names in its lines "  -d,--device TEXT ...".
_updatefw_options() {
  printf '%s\n' "$1" | sed -n 's/^  \(-[^ ]*\).*/\1/p' | tr ',' '\n' | sed 's/\[.*//'
}

complete -F _updatefw updatefw updatefw.exe

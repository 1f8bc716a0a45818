# bash completion for tr8k

_tr8k() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  local options="--sample --size --rate --frames --deinterlace --input-matrix --input-range -o --output -y -n --no-audio
    --codec --bitrate --target-bitrate --key-interval --compress --engine --y-difference --pixel-count
    --scene-level --key-info --list --log --marks --driver --stats --svg --jobs --segment --split-at
    --audio-from -h --help --version"
  local report_options="--source --svg --bitrate --driver -h --help"

  case $prev in
    --codec) mapfile -t COMPREPLY < <(compgen -W "MPG4 MP42 MP43 DIV3 DIV4" -- "$cur"); return ;;
    --engine) mapfile -t COMPREPLY < <(compgen -W "none plain mmx" -- "$cur"); return ;;
    --key-info) mapfile -t COMPREPLY < <(compgen -W "none host file both" -- "$cur"); return ;;
    --driver) mapfile -t COMPREPLY < <(compgen -W "lavc ref" -- "$cur"); return ;;
    --input-matrix) mapfile -t COMPREPLY < <(compgen -W "bt601 bt709 bt2020" -- "$cur"); return ;;
    --input-range) mapfile -t COMPREPLY < <(compgen -W "limited full" -- "$cur"); return ;;
    --marks) mapfile -t COMPREPLY < <(compgen -W "source" -f -- "$cur"); return ;;
    -o | --output | --svg | --stats) mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return ;;
    --list | --log | --source | --audio-from) mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return ;;
    --size | --rate | --frames | --bitrate | --target-bitrate | --key-interval | --jobs | --segment | \
      --split-at | --compress | --y-difference | --pixel-count | --scene-level) return ;;
  esac

  if [ "$COMP_CWORD" -eq 1 ] && [[ $cur != -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "report segments join" -f -- "$cur")
    return
  fi
  if [[ $cur == -* ]]; then
    if [ "${COMP_WORDS[1]}" = report ]; then
      mapfile -t COMPREPLY < <(compgen -W "$report_options" -- "$cur")
    else
      mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    fi
    return
  fi
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

complete -o filenames -F _tr8k tr8k

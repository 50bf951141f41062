# bash completion for image(1): option words, then each option's values.
# Installed as share/bash-completion/completions/image.

# The value names of each option, as the usage text (or the manual page) gives them.
declare -gA _image_values=(
  [-help]=""
  [-version]=""
  [-brightness]="factor"
  [-contrast]="factor"
  [-saturation]="factor"
  [-gamma]="gamma"
  [-crop]="x y width height"
  [-quantize]="nbits"
  [-randomDither]="nbits"
  [-FloydSteinbergDither]="nbits"
  [-blur]="maskSize"
  [-sharpen]=""
  [-edgeDetect]="threshold"
  [-size]="sx sy"
  [-thumbnail]="width height"
  [-shift]="tx ty"
  [-fun]=""
  [-composite]="bottomMaskFileName topImageFileName topMaskFileName"
  [-morph]="dstImageFileName correspondencesFileName t"
  [-sampling]="method"
  [-i]="inputFileName"
  [-o]="outputFileName"
  [-format]="format"
  [-quality]="quality"
  [-threads]="n"
)

# Option words in the order of the usage text, and those it leaves out after their kin.
_image_options="-help -version -brightness -contrast -saturation -gamma -crop -quantize -randomDither
  -FloydSteinbergDither -blur -sharpen -edgeDetect -size -thumbnail -shift -fun -composite -morph -sampling
  -i -o -format -quality -threads"

# Picture files by their extensions, in any case.
_image_pictures='!*.@([bB][mM][pP]|[pP][nN][gG]|[jJ][pP][gG]|[jJ][pP][eE][gG]|[wW][eE][bB][pP]|[tT][iI][fF]|[tT][iI][fF][fF]|[gG][iI][fF]|[pP][nNgGpPaA][mM])'

_image() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()

  # Walk the line as the tool does: each option word takes its values with it.
  local i=1 name=""
  local -a names=()
  while ((i < COMP_CWORD)); do
    local word=${COMP_WORDS[i]}
    if [[ -v "_image_values[$word]" ]]; then
      read -ra names <<< "${_image_values[$word]}"
      if ((COMP_CWORD - i <= ${#names[@]})); then
        name=${names[COMP_CWORD - i - 1]}
        break
      fi
      ((i += 1 + ${#names[@]}))
    else
      ((i++))
    fi
  done

  case $name in
    "")
      # shellcheck disable=SC2207
      COMPREPLY=($(compgen -W "$_image_options" -- "$cur"))
      ;;
    bottomMaskFileName | topImageFileName | topMaskFileName | dstImageFileName | inputFileName | outputFileName)
      compopt -o filenames 2>/dev/null
      local extglob_was
      extglob_was=$(shopt -p extglob)
      shopt -s extglob
      # shellcheck disable=SC2207
      COMPREPLY=($(compgen -f -X "$_image_pictures" -- "$cur") $(compgen -d -- "$cur"))
      eval "$extglob_was"
      ;;
    format)
      # shellcheck disable=SC2207
      COMPREPLY=($(compgen -W "bmp png jpeg webp tiff gif pnm" -- "$cur"))
      ;;
    correspondencesFileName)
      compopt -o filenames 2>/dev/null
      # shellcheck disable=SC2207
      COMPREPLY=($(compgen -f -- "$cur"))
      ;;
    method)
      # shellcheck disable=SC2207
      COMPREPLY=($(compgen -W "0 1 2" -- "$cur"))
      ;;
    *)
      # A number: nothing to complete, so show the value's name and an example
      # (two entries, so that neither is inserted).
      if [[ -z $cur ]]; then
        local example
        case $name in
          factor) example="1.2" ;;
          gamma) example="2.2" ;;
          nbits) example="1..8" ;;
          maskSize) example="3" ;;
          threshold) example="100" ;;
          x | y) example="0" ;;
          width | height | sx | sy) example="300" ;;
          tx | ty) example="2.5" ;;
          t) example="0.5" ;;
          quality) example="1..100" ;;
          n) example="0..1024" ;;
          *) example="a number" ;;
        esac
        COMPREPLY=("<$name>" "(e.g. $example)")
      fi
      ;;
  esac
}

complete -F _image image

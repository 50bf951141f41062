# bash completion for image(1): option words, then each option's values.
# Installed as share/bash-completion/completions/image.

# Each option's value names (separated by |), kinds (one letter per value: i
# whole number, r real number, f picture file, t text file, n format name) and
# examples of the values that are not files.
# The option table: generated from the library's table (tools/option_files.cpp).
_image_options="-help -version -brightness -contrast -saturation -gamma -crop -quantize -randomDither -FloydSteinbergDither -blur -sharpen -edgeDetect -canny -thin -size -thumbnail -scale -cover -pad -halve -rotate -add -append -montage -flip -flop -shift -fun -negate -grayscale -composite -morph -sampling -i -o -tiles -tile-size -tile-overlap -tile-format -tile-part -frame -format -strip -info -profile -quality -bmp-depth -threads -memory"
declare -gA _image_names=(
  [-help]=""
  [-version]=""
  [-brightness]="factor"
  [-contrast]="factor"
  [-saturation]="factor"
  [-gamma]="gamma"
  [-crop]="x|y|width|height"
  [-quantize]="nbits"
  [-randomDither]="nbits"
  [-FloydSteinbergDither]="nbits"
  [-blur]="maskSize"
  [-sharpen]=""
  [-edgeDetect]="threshold"
  [-canny]="low|high"
  [-thin]=""
  [-size]="sx|sy"
  [-thumbnail]="width|height"
  [-scale]="factor"
  [-cover]="width|height"
  [-pad]="width|height|r|g|b|a"
  [-halve]="n"
  [-rotate]="degrees"
  [-add]="file"
  [-append]="direction|gap|r|g|b|a"
  [-montage]="columns|width|height|gap|r|g|b|a"
  [-flip]=""
  [-flop]=""
  [-shift]="tx|ty"
  [-fun]=""
  [-negate]=""
  [-grayscale]=""
  [-composite]="bottomMaskFileName|topImageFileName|topMaskFileName"
  [-morph]="dstImageFileName|correspondencesFileName|t"
  [-sampling]="method no"
  [-i]="file"
  [-o]="file"
  [-tiles]="layout|name"
  [-tile-size]="n"
  [-tile-overlap]="n"
  [-tile-format]="name"
  [-tile-part]="first|last|top|from|to|width|height"
  [-frame]="n"
  [-format]="name"
  [-strip]="[what]"
  [-info]="[json]"
  [-profile]="name"
  [-quality]="q"
  [-bmp-depth]="bits"
  [-threads]="n"
  [-memory]="bytes"
)
declare -gA _image_kinds=(
  [-help]=""
  [-version]=""
  [-brightness]="r"
  [-contrast]="r"
  [-saturation]="r"
  [-gamma]="r"
  [-crop]="iiii"
  [-quantize]="i"
  [-randomDither]="i"
  [-FloydSteinbergDither]="i"
  [-blur]="i"
  [-sharpen]=""
  [-edgeDetect]="i"
  [-canny]="ii"
  [-thin]=""
  [-size]="ii"
  [-thumbnail]="ii"
  [-scale]="r"
  [-cover]="ii"
  [-pad]="iiiiii"
  [-halve]="i"
  [-rotate]="r"
  [-add]="f"
  [-append]="wiiiii"
  [-montage]="iiiiiiii"
  [-flip]=""
  [-flop]=""
  [-shift]="rr"
  [-fun]=""
  [-negate]=""
  [-grayscale]=""
  [-composite]="fff"
  [-morph]="ftr"
  [-sampling]="i"
  [-i]="f"
  [-o]="f"
  [-tiles]="wf"
  [-tile-size]="i"
  [-tile-overlap]="i"
  [-tile-format]="n"
  [-tile-part]="iiiiiii"
  [-frame]="i"
  [-format]="n"
  [-strip]="w"
  [-info]="w"
  [-profile]="w"
  [-quality]="i"
  [-bmp-depth]="i"
  [-threads]="i"
  [-memory]="w"
)
declare -gA _image_examples=(
  [-help]=""
  [-version]=""
  [-brightness]="1.3"
  [-contrast]="1.5"
  [-saturation]="1.5"
  [-gamma]="2.2"
  [-crop]="0 0 200 150"
  [-quantize]="3"
  [-randomDither]="2"
  [-FloydSteinbergDither]="1"
  [-blur]="3"
  [-sharpen]=""
  [-edgeDetect]="100"
  [-canny]="40 100"
  [-thin]=""
  [-size]="300 200"
  [-thumbnail]="160 160"
  [-scale]="0.5"
  [-cover]="160 120"
  [-pad]="160 120 255 255 255 255"
  [-halve]="1"
  [-rotate]="90"
  [-add]=""
  [-append]="across 10 255 255 255 255"
  [-montage]="4 200 150 8 255 255 255 255"
  [-flip]=""
  [-flop]=""
  [-shift]="10.5 -5"
  [-fun]=""
  [-negate]=""
  [-grayscale]=""
  [-composite]=""
  [-morph]="0.5"
  [-sampling]="1"
  [-i]=""
  [-o]=""
  [-tiles]="dz"
  [-tile-size]="256"
  [-tile-overlap]="1"
  [-tile-format]="png"
  [-tile-part]="0 2 0 0 1024 4000 3000"
  [-frame]="1"
  [-format]="png"
  [-strip]="gps"
  [-info]="json"
  [-profile]="srgb"
  [-quality]="90"
  [-bmp-depth]="1"
  [-threads]="2"
  [-memory]="268435456"
)
# End of the option table.

# Picture files by their extensions, in any case: from the codec table, written by tools/option_files.cpp.
_image_pictures='!*.@([bB][mM][pP]|[pP][nN][gG]|[jJ][pP][gG]|[jJ][pP][eE][gG]|[wW][eE][bB][pP]|[tT][iI][fF]|[tT][iI][fF][fF]|[gG][iI][fF]|[hH][eE][iI][cC]|[hH][eE][iI][fF]|[aA][vV][iI][fF]|[jJ][xX][lL]|[pP][nN][mM]|[pP][pP][mM]|[pP][gG][mM]|[pP][aA][mM]|[sS][vV][gG])'
# End of the extensions.

_image() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()

  # Walk the line as the tool does: each option word takes its values with it.
  local i=1 at=-1 option=""
  while ((i < COMP_CWORD)); do
    local word=${COMP_WORDS[i]}
    if [[ -v "_image_kinds[$word]" ]]; then
      local count=${#_image_kinds[$word]}
      if ((COMP_CWORD - i <= count)); then
        option=$word
        at=$((COMP_CWORD - i - 1))
        break
      fi
      ((i += 1 + count))
    else
      ((i++))
    fi
  done

  if [[ -z $option ]]; then
    # shellcheck disable=SC2207
    COMPREPLY=($(compgen -W "$_image_options" -- "$cur"))
    return
  fi
  local kind=${_image_kinds[$option]:at:1}
  local -a names examples
  IFS='|' read -ra names <<< "${_image_names[$option]}"
  read -ra examples <<< "${_image_examples[$option]}"
  case $kind in
    f)
      compopt -o filenames 2>/dev/null
      local extglob_was
      extglob_was=$(shopt -p extglob)
      shopt -s extglob
      # shellcheck disable=SC2207
      COMPREPLY=($(compgen -f -X "$_image_pictures" -- "$cur") $(compgen -d -- "$cur"))
      eval "$extglob_was"
      ;;
    t)
      compopt -o filenames 2>/dev/null
      # shellcheck disable=SC2207
      COMPREPLY=($(compgen -f -- "$cur"))
      ;;
    n)
      # The formats of the tool being completed, as its -version lists them.
      local formats
      formats=$("${COMP_WORDS[0]}" -version 2>/dev/null | sed -n 's/^formats: //p')
      # shellcheck disable=SC2207
      COMPREPLY=($(compgen -W "$formats" -- "$cur"))
      ;;
    *)
      # A number: nothing to complete, so show the value's name and an example
      # (two entries, so that neither is inserted).
      if [[ -z $cur ]]; then
        local files=${_image_kinds[$option]:0:at}
        files=${files//[^ft]/}
        COMPREPLY=("<${names[at]}>" "(e.g. ${examples[at - ${#files}]})")
      fi
      ;;
  esac
}

complete -F _image image

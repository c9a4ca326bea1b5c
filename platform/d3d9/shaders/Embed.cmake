# Turns one shader file into a C++ header holding its text as a string
# literal, at build time.
#   cmake -DINPUT=<shader file> -DOUTPUT=<header> -P Embed.cmake
# FixedFunction.vert becomes `inline constexpr char kFixedFunctionVert[]`.
if(NOT INPUT OR NOT OUTPUT)
  message(FATAL_ERROR "Embed.cmake: INPUT and OUTPUT are required")
endif()
file(READ "${INPUT}" _text)
set(_delimiter "glsl")
string(FIND "${_text}" ")${_delimiter}\"" _clash)
if(NOT _clash EQUAL -1)
  message(FATAL_ERROR "Embed.cmake: ${INPUT} holds the literal's end mark )${_delimiter}\"")
endif()
get_filename_component(_stem "${INPUT}" NAME_WE)
get_filename_component(_ext "${INPUT}" LAST_EXT)
string(SUBSTRING "${_ext}" 1 -1 _ext)
string(SUBSTRING "${_ext}" 0 1 _first)
string(SUBSTRING "${_ext}" 1 -1 _rest)
string(TOUPPER "${_first}" _first)
get_filename_component(_name "${INPUT}" NAME)
set(_content "// Generated at build time from platform/d3d9/shaders/${_name}; edit that file.
#pragma once

inline constexpr char k${_stem}${_first}${_rest}[] = R\"${_delimiter}(${_text})${_delimiter}\";
")
# Written only when it changes, so that a touched shader rebuilds only what
# includes it when its text really differs.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" _old)
  if(_old STREQUAL _content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${_content}")

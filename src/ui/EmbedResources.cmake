# Turns the program's BMP files into one C++ source of byte arrays, looked up by resource
# number. Run as a build step:
#   cmake -DOUTPUT=<file.cpp> -DRESOURCES="<id>=<path>|<id>=<path>..." -P EmbedResources.cmake
string(REPLACE "|" ";" RESOURCES "${RESOURCES}")
set(arrays "")
set(cases "")
foreach(entry IN LISTS RESOURCES)
  if(NOT entry MATCHES "^([0-9]+)=(.+)$")
    message(FATAL_ERROR "not <number>=<path>: ${entry}")
  endif()
  set(id "${CMAKE_MATCH_1}")
  set(path "${CMAKE_MATCH_2}")
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  # Sixteen bytes a line, each as 0xNN.
  string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])" "\\1\n" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  get_filename_component(name "${path}" NAME)
  string(APPEND arrays "// ${name}\nconst uint8_t kRes${id}[${size}] = {\n${hex}};\n\n")
  string(APPEND cases "    case ${id}: return kRes${id};\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from the files under resources/ at build time; do not edit.
#include \"ui/EmbeddedResources.h\"

namespace tv {
namespace {
${arrays}}  // namespace

std::span<const uint8_t> EmbeddedResource(int id) {
  switch (id) {
${cases}    default: return {};
  }
}

}  // namespace tv
")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUTPUT}.tmp" "${OUTPUT}")
file(REMOVE "${OUTPUT}.tmp")

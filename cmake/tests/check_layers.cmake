# Configures the fixture tree once per case and checks that the layer check accepts the right
# links and refuses each wrong one with its reason.
#   cmake -DZELK_SOURCE_DIR=<tree> -DWORK_DIR=<scratch> -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)
set(cases
  "downward|"
  "upward|io \\(platform\\) links upward to model \\(core\\)"
  "corecore|other \\(core\\) links model: no program's core links another program's core"
  "oracle|tool \\(app\\) links the simulator oracle"
  "qt|model \\(core\\) links Qt6::Widgets"
  "cipher|model \\(core\\) links OpenSSL::Crypto"
  "unlayered|stray has no layer")
foreach(c ${cases})
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 name)
  list(LENGTH parts n)
  set(expect "")
  if(n GREATER 1)
    list(GET parts 1 expect)
  endif()
  set(dir ${WORK_DIR}/${name})
  file(REMOVE_RECURSE ${dir})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${ZELK_SOURCE_DIR}/cmake/tests/layers -B ${dir} -G Ninja
            -DZELK_SOURCE_DIR=${ZELK_SOURCE_DIR} -DCASE=${name}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect STREQUAL "")
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "case ${name}: a tree that links only downward was refused:\n${err}")
    endif()
  else()
    if(rc EQUAL 0)
      message(FATAL_ERROR "case ${name}: a wrong link configured without complaint")
    endif()
    if(NOT err MATCHES "${expect}")
      message(FATAL_ERROR "case ${name}: refused, but not for '${expect}':\n${err}")
    endif()
  endif()
  message(STATUS "case ${name}: as expected")
endforeach()

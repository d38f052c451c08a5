# zelk_add_test(NAME name SOURCES ... LIBS ... [TIMEOUT s] [LABELS ...])
# One GoogleTest executable registered test by test with CTest; on Windows as one CTest entry.
function(zelk_add_test)
  if(NOT ZELK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  set_property(TARGET ${T_NAME} PROPERTY ZELK_LAYER test)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set(_props TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "ZELK_BIN_DIR=${CMAKE_BINARY_DIR}/bin;QT_QPA_PLATFORM=offscreen")
  if(T_LABELS)
    list(APPEND _props LABELS "${T_LABELS}")
  endif()
  if(WIN32)
    # Kept beside zelk232.dll (Windows finds a program's DLLs in its own folder) and run whole
    # through Wine (CMAKE_CROSSCOMPILING_EMULATOR): listing each program's tests at build time
    # would start Wine once more for every program. The whole program gets the time of one.
    math(EXPR _all "${T_TIMEOUT} * 3")
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${_all} ENVIRONMENT "ZELK_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
    if(T_LABELS)
      set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
    endif()
    return()
  endif()
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES ${_props}
    DISCOVERY_TIMEOUT 30)
endfunction()

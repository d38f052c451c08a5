# The Windows build (mingw-w64, see cmake/toolchains): the link library zelk232.dll, the
# command-line tools and the Qt-free cores with their unit tests. The windows (Qt), the
# simulators and the HID layer stay on Linux; the tests that need a simulator reach one
# built natively, over loopback sockets (scripts/test-windows.sh).

# Windows 7 is the oldest system the programs target (inet_pton, GetTickCount64).
add_compile_definitions(_WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)
# The C++ runtime goes into each program and into the DLL: nothing to ship beside them.
add_link_options(-static)

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

if(ZELK_BUILD_TESTS)
  enable_testing()
  # GoogleTest compiled for Windows from the sources Debian ships.
  set(ZELK_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${ZELK_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
  set_property(TARGET gtest gtest_main PROPERTY ZELK_LAYER test)
endif()

include(cmake/ZelkTesting.cmake)
include(cmake/ZelkLayers.cmake)
# The Debian package (cmake/Packaging.cmake) is Linux's: here programs and their data files are
# installed plainly, by the same calls the subsystems make.
function(zelk_install_programs)
  cmake_parse_arguments(P "WINDOW" "" "TARGETS" ${ARGN})
  install(TARGETS ${P_TARGETS} RUNTIME DESTINATION bin)
endfunction()
function(zelk_install_data)
  cmake_parse_arguments(D "" "" "FILES" ${ARGN})
  install(FILES ${D_FILES} DESTINATION share/zelk)
endfunction()

add_subdirectory(common)
add_subdirectory(platform)
add_subdirectory(cards)
if(ZELK_BUILD_TESTS)
  add_subdirectory(tests/support)
endif()
add_subdirectory(linklib)
add_subdirectory(readerlink)
add_subdirectory(loader)
add_subdirectory(terminal)
add_subdirectory(issuer)

zelk_layer(common zelk_common)
zelk_layer(platform zelk_platform)
zelk_layer(protocol zelk_link_frame zelk_link_requests zelk_readerlink)
zelk_layer(cards zelk_cards)
zelk_layer(core zelk_link_core zelk232 zelk_loader_core zelk_terminal_core zelk_issuer_core)
zelk_program_core(zelk_loader_core zelk_terminal_core zelk_issuer_core)
zelk_layer(app zelkcmd bootloader-cli)
if(ZELK_BUILD_TESTS)
  zelk_layer(testsupport zelk_testsupport)
endif()
zelk_check_layers()

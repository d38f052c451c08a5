# Installation and the Debian package.
#
# Every program joins through zelk_install_programs(): it is installed to bin/ and gets a manual
# page generated from its --help. Window programs also get a desktop entry
# (packaging/applications/<name>.desktop) and an icon (packaging/icons/<name>.svg), checked at
# configure time. zelk_finish_packaging(), called once every subsystem is in, fails the
# configuration when a program of the app or simapp layer was left out.
#
#   cmake --install build --prefix /usr/local       # a plain installation
#   scripts/package.sh                              # the .deb, built by CPack

set(CPACK_PACKAGE_NAME zelk-tools)
set(ZELK_DATA_DIR ${CMAKE_INSTALL_DATADIR}/zelk)
set(ZELK_MAN_DIR ${CMAKE_BINARY_DIR}/man)
find_program(ZELK_HELP2MAN help2man REQUIRED)

# zelk_install_programs(TARGETS t... [WINDOW])
function(zelk_install_programs)
  cmake_parse_arguments(P "WINDOW" "" "TARGETS" ${ARGN})
  install(TARGETS ${P_TARGETS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set_property(GLOBAL APPEND PROPERTY ZELK_INSTALLED_PROGRAMS ${P_TARGETS})
  if(P_WINDOW)
    foreach(t ${P_TARGETS})
      foreach(f applications/${t}.desktop icons/${t}.svg)
        if(NOT EXISTS ${CMAKE_SOURCE_DIR}/packaging/${f})
          message(FATAL_ERROR "zelk_install_programs: window program ${t} needs packaging/${f}")
        endif()
      endforeach()
      install(FILES ${CMAKE_SOURCE_DIR}/packaging/applications/${t}.desktop
              DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
      install(FILES ${CMAKE_SOURCE_DIR}/packaging/icons/${t}.svg
              DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME zelk-${t}.svg)
    endforeach()
  endif()
endfunction()

# zelk_install_data(FILES f...): read-only files the programs look up in share/zelk.
function(zelk_install_data)
  cmake_parse_arguments(D "" "" "FILES" ${ARGN})
  install(FILES ${D_FILES} DESTINATION ${ZELK_DATA_DIR})
endfunction()

function(zelk_finish_packaging)
  get_property(installed GLOBAL PROPERTY ZELK_INSTALLED_PROGRAMS)
  _zelk_collect_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(t ${targets})
    get_target_property(layer ${t} ZELK_LAYER)
    if(layer STREQUAL "app" OR layer STREQUAL "simapp")
      if(NOT t IN_LIST installed)
        message(FATAL_ERROR "${t} is a program but has no zelk_install_programs() line")
      endif()
    endif()
  endforeach()

  # Manual pages from each program's --help, compressed as Debian keeps them.
  set(pages "")
  foreach(t ${installed})
    set(page ${ZELK_MAN_DIR}/${t}.1.gz)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ZELK_MAN_DIR}
      COMMAND ${CMAKE_SOURCE_DIR}/packaging/man_page.sh ${ZELK_HELP2MAN} $<TARGET_FILE:${t}> ${PROJECT_VERSION} ${page}
      DEPENDS ${t} ${CMAKE_SOURCE_DIR}/packaging/man_page.sh
      COMMENT "Manual page of ${t}" VERBATIM)
    list(APPEND pages ${page})
  endforeach()
  add_custom_target(zelk_man_pages ALL DEPENDS ${pages})
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # The C interface of libzelk232 for pkg-config; the prefix is the one installed to.
  install(CODE "
    set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
    set(version \"${PROJECT_VERSION}\")
    configure_file(\"${CMAKE_SOURCE_DIR}/packaging/zelk232.pc.in\"
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/zelk232.pc\" @ONLY)")

  install(FILES ${CMAKE_SOURCE_DIR}/packaging/udev/70-zelk-readers.rules DESTINATION lib/udev/rules.d)
  install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})

  if(ZELK_BUILD_TESTS)
    set(flags "")
    if(ZELK_SANITIZE)
      set(flags --sanitize)
    endif()
    add_test(NAME package_installs_as_the_readme_says
      COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/packaging/tests/package_test.py ${CMAKE_BINARY_DIR}
              ${CMAKE_SOURCE_DIR}/README.md ${flags})
    set_tests_properties(package_installs_as_the_readme_says PROPERTIES TIMEOUT 300)
  endif()
endfunction()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "ZELK support <support@zelk.ru>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tools for 13.56 MHz RFID readers: link library, terminal, issuers, setup, loader")
set(CPACK_PACKAGE_DESCRIPTION
  "The reader link library libzelk232 with its C header, the reader terminal rfterm, the card
issuers kev and kevplus, the HID reader setup lvd_um, the firmware loader bootloader, their
command-line front ends, and simulators of the readers and devices for training and tests.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libzelk232.so.1 is in the package itself: its shlibs entry lets dpkg-shlibdeps resolve it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
                                       ${CMAKE_SOURCE_DIR}/packaging/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
include(CPack)

# What `cmake --install` puts where, and the Debian package made from it (`cpack -G DEB`, see
# scripts/package.sh). Paths follow the package: programs in /usr/bin, the profile in /etc, where
# the board reads it whatever the install prefix.
include(GNUInstallDirs)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Every program the package carries, each with the one-line summary of its manual page. A new
# program is one more line here; one that is not built in this tree is left out.
set(tarvelo_programs
    tarvelo           "tablero de horarios para competiciones de baile"
    tarvelo-newdb     "crea una base de datos de competición vacía"
    tarvelo-demo      "crea una competición de demostración"
    tarvelo-simulator "puntúa una competición de demostración en directo"
    tarvelo-web       "el tablero en el navegador, de solo lectura"
    tarvelo-report    "el informe y la exportación de un diario de la jornada")

set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(generated_dir ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${generated_dir})
find_program(GZIP_EXECUTABLE gzip REQUIRED)
find_program(HELP2MAN_EXECUTABLE help2man)
if(NOT HELP2MAN_EXECUTABLE)
    message(STATUS "Manual pages skipped: help2man not found")
endif()

set(installed_programs)
set(manual_pages)
list(LENGTH tarvelo_programs count)
math(EXPR last "${count} - 1")
foreach(index RANGE 0 ${last} 2)
    math(EXPR summary_index "${index} + 1")
    list(GET tarvelo_programs ${index} program)
    list(GET tarvelo_programs ${summary_index} summary)
    if(NOT TARGET ${program})
        continue()
    endif()
    list(APPEND installed_programs ${program})
    if(NOT HELP2MAN_EXECUTABLE)
        continue()
    endif()
    # help2man runs the program for --help and --version (neither needs a screen), in a UTF-8
    # locale (in its default "C" Qt would print every accented letter as "?"); a cross build runs
    # it through its emulator.
    set(runner $<TARGET_FILE:${program}>)
    if(CMAKE_CROSSCOMPILING)
        if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
            message(FATAL_ERROR "Manual pages of a cross build need CMAKE_CROSSCOMPILING_EMULATOR")
        endif()
        set(runner ${generated_dir}/run-${program})
        list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
        file(GENERATE OUTPUT ${runner}
             CONTENT "#!/bin/sh\nexec ${emulator} $<TARGET_FILE:${program}> \"$@\"\n"
             FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                              WORLD_READ WORLD_EXECUTE)
    endif()
    set(page ${generated_dir}/${program}.1)
    add_custom_command(
        OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                ${HELP2MAN_EXECUTABLE} --locale=C.UTF-8 --no-info --no-discard-stderr --section=1
                "--name=${summary}" --output=${page} ${runner}
        COMMAND ${GZIP_EXECUTABLE} -9nf ${page}
        DEPENDS ${program}
        COMMENT "Manual page of ${program}"
        VERBATIM)
    list(APPEND manual_pages ${page}.gz)
endforeach()

# The Debian changelog, compressed as Debian wants it. Its latest entry must be this version.
set(TARVELO_PACKAGE_RELEASE 1 CACHE STRING "Debian revision of the package")
set(package_version ${PROJECT_VERSION}-${TARVELO_PACKAGE_RELEASE})
file(STRINGS ${packaging_dir}/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^tarvelo \\(${package_version}\\) ")
    message(FATAL_ERROR "packaging/changelog: the latest entry is not version ${package_version}"
                        " (add an entry for it): ${changelog_top}")
endif()
add_custom_command(
    OUTPUT ${generated_dir}/changelog.Debian.gz
    COMMAND ${GZIP_EXECUTABLE} -9nc ${packaging_dir}/changelog > ${generated_dir}/changelog.Debian.gz
    DEPENDS ${packaging_dir}/changelog
    COMMENT "Debian changelog")
add_custom_target(tarvelo_package_files ALL
                  DEPENDS ${manual_pages} ${generated_dir}/changelog.Debian.gz)

install(TARGETS ${installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging_dir}/tarvelo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging_dir}/tarvelo.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
# The kiosk services (a single board, and a board per floor) for the kiosk user, and tarvelo-web
# as a system service; none enabled.
install(FILES ${packaging_dir}/tarvelo.service ${packaging_dir}/tarvelo@.service
        DESTINATION lib/systemd/user)
install(FILES ${packaging_dir}/tarvelo-web.service DESTINATION lib/systemd/system)
install(FILES ${packaging_dir}/tarvelo-kiosk.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/tarvelo)
install(FILES ${packaging_dir}/copyright ${generated_dir}/changelog.Debian.gz
              ${PROJECT_SOURCE_DIR}/docs/kiosk.md ${PROJECT_SOURCE_DIR}/docs/deployment.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarvelo)
# The sample profile, where the board looks for it (a conffile of the package: never replaced
# by an upgrade once the administrator has changed it).
install(FILES ${packaging_dir}/Sarmelanto.ini DESTINATION /etc)

set(TARVELO_PACKAGE_MAINTAINER "Tarvelo developers <tarvelo@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvelo)
set(CPACK_PACKAGE_VENDOR "Tarvelo developers")
set(CPACK_PACKAGE_CONTACT "${TARVELO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "schedule board for dance competitions")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Tarvelo is one borderless window for the projector or the big screen of a dance\n"
    "competition's hall. It lists the groups going out onto the floor next, each at\n"
    "its scheduled time corrected by the competition's current delay, with the time\n"
    "of day and a banner saying how far the competition runs behind or ahead. It\n"
    "reads the scoring program's database (SQLite, ODBC or PostgreSQL), named in\n"
    "/etc/Sarmelanto.ini, and writes back only the delay.\n"
    "\n"
    "The package also holds tarvelo-newdb (a new, empty competition database),\n"
    "tarvelo-demo and tarvelo-simulator (a demo competition scored live),\n"
    "tarvelo-web (the schedule on the phones of the hall), tarvelo-report,\n"
    "systemd user services, not enabled, that start the board on a kiosk\n"
    "computer (one, or one per floor), and a system service, not enabled,\n"
    "for tarvelo-web.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TARVELO_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries the programs link are found by dpkg-shlibdeps. What they load at run time is not:
# the Qt SQL driver of the default backend and the fonts whose metrics the layout is made for
# are needed; the other drivers only for their backends; xset keeps the kiosk's screen on (X11).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-extra, x11-xserver-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libqt6sql6-psql, libqt6sql6-odbc")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packaging_dir}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# What `cmake --install` puts where, and the Debian package `cpack` makes of
# it: speaker and the three programs, the built-in tunes as tune files, the
# man pages and the bash and zsh completions, in the places a Linux system
# looks for them.
include(GNUInstallDirs)

install(TARGETS speaker trio solo duet RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

file(GLOB speaker_tune_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tunes/*.tune)
install(FILES ${speaker_tune_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/speaker/tunes)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Man pages carry the version, and are installed compressed (gzip -n: no
# time stamp, so the same sources make the same package). solo.1 and duet.1
# are .so links to trio.1. A page in the source tree reads as it is (man -l
# man/speaker.1), its footer naming "speaker"; the build adds the version.
find_program(SPEAKER_GZIP gzip REQUIRED)
set(speaker_man_pages)
foreach(page speaker trio solo duet)
  set(source ${PROJECT_SOURCE_DIR}/man/${page}.1)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  string(REGEX REPLACE "^(\\.TH [^\n]*)\"speaker\"" "\\1\"speaker ${PROJECT_VERSION}\"" text "${text}")
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/man/${page}.1 CONTENT "${text}" @ONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${page}.1.gz
    COMMAND ${SPEAKER_GZIP} -9nkf ${page}.1
    DEPENDS ${PROJECT_BINARY_DIR}/man/${page}.1
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/man
    COMMENT "Compressing the man page ${page}.1"
    VERBATIM)
  list(APPEND speaker_man_pages ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
endforeach()
add_custom_target(speaker_man_pages ALL DEPENDS ${speaker_man_pages})
install(FILES ${speaker_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# bash-completion loads completions/NAME on first use of NAME, from /usr/share
# and /usr/local/share alike.
install(FILES completions/speaker.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME speaker)

# zsh on Debian reads packaged completions from /usr/share/zsh/vendor-completions
# and local ones from /usr/local/share/zsh/site-functions (site-functions under
# any other prefix, as zsh itself does). Which applies is known only when
# installing: cpack installs below a staging folder ending in /usr.
set(SPEAKER_ZSH_COMPLETION_DIR "" CACHE STRING
  "Where the zsh completion goes, below the prefix (empty: vendor-completions for /usr, else site-functions)")
install(CODE "
  set(zsh_dir \"${SPEAKER_ZSH_COMPLETION_DIR}\")
  if(NOT zsh_dir AND CMAKE_INSTALL_PREFIX MATCHES \"(^|/)usr/?$\")
    set(zsh_dir \"${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions\")
  elseif(NOT zsh_dir)
    set(zsh_dir \"${CMAKE_INSTALL_DATADIR}/zsh/site-functions\")
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${zsh_dir}\" TYPE FILE
    FILES \"${PROJECT_SOURCE_DIR}/completions/_speaker\")
")

# The Debian package. dpkg-shlibdeps (dpkg-dev) finds the libraries the
# programs link and the packages that hold them, so Depends names what this
# Debian release calls them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME speaker)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "play, render and inspect PC-speaker tunes")
set(CPACK_PACKAGE_CONTACT "speaker developers <speaker@invalid>" CACHE STRING "The package's Maintainer field")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries opened on first use (SDL2 for the sound device, libsndfile
# for sound files, cairo for pictures) are not linked, so dpkg-shlibdeps
# cannot see them: their packages are named here, and shlibdeps' list is
# added to these.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0, libsndfile1, libcairo2")
# The first line of Description is the summary; CPack indents the rest.
set(CPACK_PACKAGE_DESCRIPTION
  "speaker plays tunes written for the PC speaker on the sound device,
renders them to sound files, checks tune files like a compiler, and
exports them as DOS programs, MIDI files and piano rolls. Two synthesizer
engines run on a virtual PC, whose speaker port turns their writes into
band-limited audio. The programs trio, solo and duet each play one
built-in tune.")
include(CPack)

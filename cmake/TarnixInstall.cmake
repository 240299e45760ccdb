# Installation and the Debian package.
#
# Under a prefix (`make install`: ~/.local; the package: /usr):
#   lib/tarnix/tarnix, tarnix-helper, libtarnix-embedding.so
#       the program, its indexing helper and the bridge, side by side: the
#       program starts the helper from its own folder and the helper loads
#       the bridge from its own (both through /proc/self/exe, so through the
#       link below too)
#   bin/tarnix -> ../lib/tarnix/tarnix
#   share/tarnix/highlight.js/        the code colouring's scripts and themes
#   share/applications/tarnix.desktop the menu entry and tarnix:// handler
#   share/icons/hicolor/scalable/apps/tarnix.svg
#   share/man/man1/tarnix.1.gz        the manual page, made from `tarnix --help`
#   share/doc/tarnix/copyright        the licences: Tarnix's and the bundled
#                                     sources' (debian/copyright)
#   share/doc/tarnix/changelog.gz     the package's changelog
#   share/lintian/overrides/tarnix    (the package only) lintian's overrides
# The rules install what the build made: build the target `tarnix` first
# (it brings the helper and the bridge).

set(tarnix_private_dir lib/tarnix)
install(TARGETS tarnix tarnix-helper RUNTIME DESTINATION ${tarnix_private_dir})
install(TARGETS tarnix-embedding LIBRARY DESTINATION ${tarnix_private_dir} NAMELINK_SKIP)

set(tarnix_staging ${CMAKE_BINARY_DIR}/install-staging)
file(MAKE_DIRECTORY ${tarnix_staging})
file(CREATE_LINK ../${tarnix_private_dir}/tarnix ${tarnix_staging}/tarnix SYMBOLIC)
install(PROGRAMS ${tarnix_staging}/tarnix DESTINATION bin)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/third_party/highlight.js/lib
                  ${PROJECT_SOURCE_DIR}/third_party/highlight.js/styles
        DESTINATION share/tarnix/highlight.js)
install(FILES ${PROJECT_SOURCE_DIR}/app/tarnix.svg DESTINATION share/icons/hicolor/scalable/apps)

# The menu entry names the installed program, whose place is known only when
# the rules run (the package installs to /usr through a staging folder).
install(CODE "
  execute_process(
    COMMAND bash [[${PROJECT_SOURCE_DIR}/scripts/install-desktop-entry]]
            --into [[${tarnix_staging}/applications]] --icon tarnix
            \"\${CMAKE_INSTALL_PREFIX}/bin/tarnix\"
    RESULT_VARIABLE written)
  if(NOT written EQUAL 0)
    message(FATAL_ERROR \"the desktop entry could not be written\")
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/applications\" TYPE FILE
       FILES [[${tarnix_staging}/applications/tarnix.desktop]])
")

# The manual page, made from the program's own --help and --version (no
# display needed for either) when the rules run.
find_program(TARNIX_HELP2MAN help2man)
if(NOT TARNIX_HELP2MAN)
  message(FATAL_ERROR "help2man is missing, which writes the manual page: run scripts/install-deps --run")
endif()
# Tarnix's licence and the bundled sources', in the machine-readable format
# Debian uses (debian/copyright); the full GPL is the LICENSE file.
install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright DESTINATION share/doc/tarnix)

# Whoever builds the package is its maintainer: DEBFULLNAME and DEBEMAIL as
# Debian's tools read them, else git's user.name and user.email; without
# either an address that says it is none.
set(tarnix_maintainer_name "$ENV{DEBFULLNAME}")
set(tarnix_maintainer_mail "$ENV{DEBEMAIL}")
find_package(Git QUIET)
foreach(field name mail)
  if(NOT tarnix_maintainer_${field} AND GIT_FOUND)
    if(field STREQUAL "name")
      set(key user.name)
    else()
      set(key user.email)
    endif()
    execute_process(COMMAND ${GIT_EXECUTABLE} config ${key}
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE tarnix_maintainer_${field}
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endforeach()
if(NOT tarnix_maintainer_name)
  set(tarnix_maintainer_name "Tarnix packager")
endif()
if(NOT tarnix_maintainer_mail)
  set(tarnix_maintainer_mail "packager@tarnix.invalid")
endif()
if(tarnix_maintainer_mail MATCHES "<")
  set(tarnix_maintainer "${tarnix_maintainer_mail}")  # DEBEMAIL as "Name <address>"
else()
  set(tarnix_maintainer "${tarnix_maintainer_name} <${tarnix_maintainer_mail}>")
endif()

# The package's changelog: one entry for this version, dated by the last
# commit (or SOURCE_DATE_EPOCH), so the same sources make the same file.
set(tarnix_commit "")
set(tarnix_date "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP tarnix_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
elseif(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%h%n%cD
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE tarnix_head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REPLACE "\n" ";" tarnix_head "${tarnix_head}")
  list(LENGTH tarnix_head tarnix_head_lines)
  if(tarnix_head_lines EQUAL 2)
    list(GET tarnix_head 0 tarnix_commit)
    list(GET tarnix_head 1 tarnix_date)
  endif()
endif()
if(NOT tarnix_date)
  string(TIMESTAMP tarnix_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
if(tarnix_commit)
  set(tarnix_built_from " (commit ${tarnix_commit})")
endif()
file(WRITE ${tarnix_staging}/changelog
     "tarnix (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * Tarnix ${PROJECT_VERSION}, built from its sources${tarnix_built_from}.\n\n"
     " -- ${tarnix_maintainer}  ${tarnix_date}\n")
# The manual page and the changelog, compressed as Debian wants them, are
# made in a folder of each run's own: an installation and a package may be
# made at the same time from one build.
install(CODE "
  string(RANDOM LENGTH 12 run)
  set(work \"${tarnix_staging}/run-\${run}\")
  file(MAKE_DIRECTORY \${work})
  execute_process(
    COMMAND [[${TARNIX_HELP2MAN}]] --no-info --section=1
            \"--name=search launcher: find files by name, content and meaning\"
            --output=\${work}/tarnix.1 \"$<TARGET_FILE:tarnix>\"
    RESULT_VARIABLE made)
  file(COPY_FILE [[${tarnix_staging}/changelog]] \${work}/changelog)
  execute_process(COMMAND gzip -9nf \${work}/tarnix.1 \${work}/changelog RESULT_VARIABLE zipped)
  if(NOT made EQUAL 0 OR NOT zipped EQUAL 0)
    file(REMOVE_RECURSE \${work})
    message(FATAL_ERROR \"the manual page or the changelog could not be made\")
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/man/man1\" TYPE FILE
       FILES \${work}/tarnix.1.gz)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/doc/tarnix\" TYPE FILE
       FILES \${work}/changelog.gz)
  file(REMOVE_RECURSE \${work})
  # lintian's overrides, with the reason for each, belong to the package.
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/lintian/overrides\" TYPE FILE
         RENAME tarnix FILES [[${PROJECT_SOURCE_DIR}/debian/tarnix.lintian-overrides]])
  endif()
")

# `make deb`: a Debian package of the same files under /usr. Shared-library
# dependencies come from dpkg-shlibdeps; the rest is what the program reads
# or starts at run time.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${tarnix_maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "search launcher: find files by name, content and meaning")
# Lines of the extended description stay within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "A global shortcut opens a panel that finds files, folders and applications\n"
    "by name, text content and meaning, runs quick commands, previews the\n"
    "selection and finds photos. An assistant answers questions about chosen\n"
    "documents with cited passages, using only model servers on this computer.")
list(JOIN CPACK_PACKAGE_DESCRIPTION "" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The cascades of photo search, the text recognition's English data, the
# image formats, media playback, the panel's typeface and symbols, and the
# desktop's open and URL-handler tools.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "opencv-data, tesseract-ocr-eng, qt6-image-formats-plugins, libqt6svg6, "
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, fonts-manrope, "
    "adwaita-icon-theme, xdg-utils")
list(JOIN CPACK_DEBIAN_PACKAGE_DEPENDS "" CPACK_DEBIAN_PACKAGE_DEPENDS)
# WordNet for "define"; the desktop's calendar service for events,
# reminders and contacts.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "dict-wn")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "evolution-data-server")
include(CPack)

# The checks of the program as a user meets it, in the release build (a
# sanitizer build makes the test programs alone).
if(TARNIX_BUILD_TESTS AND NOT TARNIX_SANITIZE AND NOT TARNIX_INPUT_TESTS_ONLY)
  add_dependencies(tarnix_tests tarnix)
  # The program's build brings the helper and the bridge beside it (what a
  # fresh clone's `make run` builds), and the program runs them as its child.
  if(CMAKE_GENERATOR STREQUAL "Ninja")
    add_test(NAME program_build_brings_helper
             COMMAND sh -c "ninja -t query bin/tarnix | grep -q '|| bin/tarnix-helper$' && \
ninja -t commands bin/tarnix-helper | grep -q 'libtarnix-embedding.so .*/bin/libtarnix-embedding.so'"
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(program_build_brings_helper PROPERTIES LABELS app)
  endif()
  add_test(NAME program_runs_helper
           COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-program $<TARGET_FILE:tarnix>)
  # Installed under a temporary prefix, run without the build and source
  # trees, and removed again.
  add_test(NAME install_round_trip
           COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-install ${CMAKE_BINARY_DIR})
  add_test(NAME readme_images COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-readme-images)
  # The Debian package `make deb` makes passes lintian.
  add_test(NAME package_lintian
           COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-package ${CMAKE_BINARY_DIR})
  set_tests_properties(program_runs_helper install_round_trip readme_images package_lintian
                       PROPERTIES LABELS app)
  # Both install from the one build tree, whose staged desktop entry each
  # writes with its own prefix: one at a time.
  set_tests_properties(install_round_trip package_lintian PROPERTIES RESOURCE_LOCK build_install)
endif()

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
#   share/doc/tarnix/copyright        the licences of the bundled sources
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

# The bundled sources' licences: highlight.js (BSD-3-Clause) and SQLite's
# dedication to the public domain, as its header states it.
file(READ ${PROJECT_SOURCE_DIR}/third_party/highlight.js/LICENSE tarnix_hljs_license)
file(STRINGS ${PROJECT_SOURCE_DIR}/third_party/sqlite/sqlite3.h tarnix_sqlite_head LIMIT_COUNT 10)
list(JOIN tarnix_sqlite_head "\n" tarnix_sqlite_head)
file(WRITE ${tarnix_staging}/copyright
     "Tarnix bundles the sources below, each under its own terms.\n\n"
     "highlight.js 11 (third_party/highlight.js), the code colouring of the preview:\n\n"
     "${tarnix_hljs_license}\n\n"
     "SQLite 3.50.4 (the amalgamation, third_party/sqlite), built into the programs:\n\n"
     "${tarnix_sqlite_head}\n")
install(FILES ${tarnix_staging}/copyright DESTINATION share/doc/tarnix)

# `make deb`: a Debian package of the same files under /usr. Shared-library
# dependencies come from dpkg-shlibdeps; the rest is what the program reads
# or starts at run time.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Tarnix developers <tarnix@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "search launcher: find files by name, content and meaning")
set(CPACK_PACKAGE_DESCRIPTION
    "A global shortcut opens a panel that finds files, folders and applications by name, "
    "text content and meaning, runs quick commands, previews the selection, finds photos, "
    "and hosts an assistant that answers questions about chosen documents with cited "
    "passages, using only model servers on this computer.")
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
  set_tests_properties(program_runs_helper install_round_trip readme_images PROPERTIES LABELS app)
endif()

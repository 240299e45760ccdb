# tarnix_links_target(<out> <wanted> [USAGE] <lib>...): whether any of the
# libraries, or what they link in turn, is the target <wanted>. Only targets
# defined so far are followed, which holds for a test's libraries: they are
# defined first. With USAGE only what passes its usage requirements (compile
# definitions, options, include folders) on to the libraries' users counts:
# what they pass on in turn, not what they link in only ($<LINK_ONLY:...>).
function(tarnix_links_target out wanted)
  set(todo ${ARGN})
  set(usage FALSE)
  if(todo)
    list(GET todo 0 first)
    if(first STREQUAL "USAGE")
      set(usage TRUE)
      list(POP_FRONT todo)
    endif()
  endif()
  set(seen "")
  set(found FALSE)
  while(todo)
    list(POP_FRONT todo lib)
    if(NOT usage)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
    endif()
    # Compared by name first: an imported target (Qt6::Widgets) is visible
    # only in the folders that looked for it.
    if(lib STREQUAL wanted)
      set(found TRUE)
      break()
    endif()
    if(lib MATCHES "^\\$<" OR lib IN_LIST seen OR NOT TARGET "${lib}")
      continue()
    endif()
    list(APPEND seen "${lib}")
    get_target_property(aliased "${lib}" ALIASED_TARGET)
    if(aliased)
      list(APPEND todo "${aliased}")
      continue()
    endif()
    get_target_property(type "${lib}" TYPE)
    get_target_property(deps "${lib}" INTERFACE_LINK_LIBRARIES)
    if(deps)
      list(APPEND todo ${deps})
    endif()
    get_target_property(imported "${lib}" IMPORTED)
    if(NOT usage AND NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(deps "${lib}" LINK_LIBRARIES)
      if(deps)
        list(APPEND todo ${deps})
      endif()
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# tarnix_test(NAME n SOURCES a_test.cpp ... LIBS lib ... [LABELS engine ...]
#             [WHOLE] [INPUT] [SLOW reason [SLOW_CASES Suite.Case ...]])
# One GoogleTest program, registered with CTest as one test: its cases run in
# one process, and a failure names the failing case in the program's output
# (ctest --output-on-failure). A process per case costs its start, the Qt and
# engine set-up and, under ASan, the leak check at exit: three to four times
# the time of the cases themselves. With TARNIX_TEST_PER_CASE on, the cases
# are registered one by one when the tests run (WHOLE keeps such a program
# whole). SLOW marks a program that needs more than 30 s (label "slow"); say
# why. With SLOW_CASES only those cases carry the label (the program's cases
# registered one by one, in either mode).
# INPUT marks a program whose code under test reads outside input: files and
# records on disk, the kernel's and other processes' messages, the user's
# text. With TARNIX_INPUT_TESTS_ONLY on (the asan preset) only those run:
# memory errors there are the ones a damaged file or another program can
# reach; every program runs in the release build. Test programs that link Qt
# Widgets are left out too when TARNIX_WIDGET_TESTS is off. Every test
# program that runs is a dependency of tarnix_tests.
function(tarnix_test)
  cmake_parse_arguments(T "WHOLE;INPUT" "NAME;SLOW" "SOURCES;LIBS;LABELS;SLOW_CASES" ${ARGN})
  if(NOT TARNIX_BUILD_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  # Test programs compile as unity builds too (whatever their folder chose
  # for its libraries): a test file is mostly the GoogleTest, Qt and engine
  # headers it includes, parsed once per program instead of once per file.
  # (The option's default holds for a test defined before the option is.)
  if(NOT DEFINED TARNIX_UNITY OR TARNIX_UNITY)
    set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD ON)
  else()
    set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD OFF)
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tarnix_gtest_main)
  tarnix_test_compile_options(${T_NAME})
  set(labels ${T_LABELS})
  if(T_SLOW_CASES AND NOT T_SLOW)
    message(FATAL_ERROR "${T_NAME}: SLOW_CASES needs SLOW with the reason")
  endif()
  if(T_SLOW AND NOT T_SLOW_CASES)
    list(APPEND labels slow)
  endif()
  set_target_properties(${T_NAME} PROPERTIES TARNIX_TEST_LABELS "${labels}"
                        TARNIX_TEST_WHOLE "${T_WHOLE}" TARNIX_TEST_DIR "${CMAKE_CURRENT_BINARY_DIR}"
                        TARNIX_TEST_INPUT "${T_INPUT}"
                        TARNIX_TEST_SLOW_CASES "${T_SLOW_CASES}")
  # Whether a program links Qt Widgets is known once every library is
  # defined: the tests are registered at the end of the top folder.
  get_property(tests GLOBAL PROPERTY TARNIX_TESTS)
  if(NOT tests)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL tarnix_register_tests)
  endif()
  set_property(GLOBAL APPEND PROPERTY TARNIX_TESTS ${T_NAME})
endfunction()

# The test's own sources are compiled without optimisation: GoogleTest's
# macros make large functions that take about a third longer to compile at
# -O2, for no gain. The code under test keeps its build's optimisation. Out
# of the sanitizer build they carry no debug information either (a failed
# expectation names its file and line itself). In the fuzzing build they
# leave out the fuzzers' coverage counters, which only a fuzz target's code
# under test needs and which cost a test file a seventh of its time.
function(tarnix_test_compile_options target)
  target_compile_options(${target} PRIVATE -O0)
  if(NOT TARNIX_SANITIZE)
    target_compile_options(${target} PRIVATE -g0)
  endif()
  if(TARNIX_FUZZ)
    target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
endfunction()

function(tarnix_register_tests)
  get_property(tests GLOBAL PROPERTY TARNIX_TESTS)
  set(env "QT_QPA_PLATFORM=offscreen;TARNIX_SOURCE_DIR=${PROJECT_SOURCE_DIR};LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
  foreach(test ${tests})
    get_target_property(input ${test} TARNIX_TEST_INPUT)
    if(TARNIX_INPUT_TESTS_ONLY AND NOT input)
      set_target_properties(${test} PROPERTIES EXCLUDE_FROM_ALL ON)
      continue()
    endif()
    if(NOT TARNIX_WIDGET_TESTS)
      tarnix_links_target(widgets Qt6::Widgets ${test})
      if(widgets)
        set_target_properties(${test} PROPERTIES EXCLUDE_FROM_ALL ON)
        continue()
      endif()
    endif()
    add_dependencies(tarnix_tests ${test})
    get_target_property(labels ${test} TARNIX_TEST_LABELS)
    get_target_property(whole ${test} TARNIX_TEST_WHOLE)
    get_target_property(dir ${test} TARNIX_TEST_DIR)
    get_target_property(slow_cases ${test} TARNIX_TEST_SLOW_CASES)
    if(NOT TARNIX_TEST_PER_CASE AND NOT slow_cases)
      set(whole TRUE)
    endif()
    if(whole)
      add_test(NAME ${test} COMMAND ${test} WORKING_DIRECTORY ${dir})
      set_tests_properties(${test} PROPERTIES LABELS "${labels}" ENVIRONMENT "${env}")
    else()
      gtest_discover_tests(${test} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 WORKING_DIRECTORY ${dir}
                           TEST_LIST ${test}_TESTS)
      # gtest_discover_tests writes its PROPERTIES out as one flat argument
      # list, so a list-valued property (the environment, several labels)
      # kept only its first entry. The discovered cases get theirs from a
      # script CTest includes after the discovery's own, where every value
      # stays one argument.
      set(script "${CMAKE_BINARY_DIR}/test-properties/${test}.cmake")
      file(WRITE "${script}"
           "if(${test}_TESTS)\n"
           "  set_tests_properties(\${${test}_TESTS} PROPERTIES\n"
           "                       LABELS [==[${labels}]==]\n"
           "                       ENVIRONMENT [==[${env}]==])\n"
           "endif()\n")
      # (CTest reads this file under the old policies: no IN_LIST.)
      foreach(case ${slow_cases})
        file(APPEND "${script}"
             "list(FIND ${test}_TESTS [==[${case}]==] tarnix_slow_at)\n"
             "if(NOT tarnix_slow_at EQUAL -1)\n"
             "  set_tests_properties([==[${case}]==] PROPERTIES LABELS [==[${labels};slow]==])\n"
             "endif()\n")
      endforeach()
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
    endif()
  endforeach()
endfunction()

# tarnix_bench(NAME n SOURCES a_bench.cpp ... LIBS lib ...): a Google Benchmark program.
function(tarnix_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT TARNIX_BUILD_BENCH)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_property(GLOBAL APPEND PROPERTY TARNIX_BENCHES ${B_NAME})
endfunction()

# Precompiled headers. Parsing the standard library, GoogleTest and Qt is most
# of what compiling one of our files costs, so each kind of target reuses one
# header compiled once per build. A precompiled header serves only targets
# compiled with the same options and the same definitions of the macros it
# looks at (gcc falls back to the plain headers with a warning, an error
# here; clang refuses outright), so there is one holder target per kind: the
# libraries (-O2, position independent) and the test programs (-O0, position
# independent executables), each without Qt, with Qt Core and with Qt Widgets.
# clang builds use both kinds: clang reads what a file needs from its
# precompiled header and a file compiles in about 40% less time. gcc builds
# use them for the test programs alone. gcc maps the whole header (100 to
# 200 MB) into every compiler run. A test program is compiled without
# optimisation and its headers are most of its time: about 5 s of CPU, 1 s
# from the precompiled header, on a test file of 7 s. On optimised library
# files it saved 5%, less than compiling the headers costs; the libraries,
# which make the programs we ship, compile as they did. TARNIX_PCH_LIBS gives
# gcc's libraries theirs too (the dev preset: without unity builds each file
# parses the headers again, and there the header is most of a file's time).
set(TARNIX_PCH_STD
    <algorithm> <array> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <cstring>
    <deque> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set>
    <span> <string> <string_view> <thread> <unordered_map> <utility> <variant> <vector>)
set(TARNIX_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h>)
set(TARNIX_PCH_QT_CORE
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList>
    <QObject> <QPointer> <QSettings> <QString> <QStringList> <QTimer> <QUrl> <QVariant>)
set(TARNIX_PCH_QT_WIDGETS
    <QApplication> <QGuiApplication> <QHBoxLayout> <QIcon> <QImage> <QKeyEvent> <QLabel>
    <QLineEdit> <QPainter> <QVBoxLayout> <QWidget>)

function(tarnix_pch_holder name kind qt)
  set(src ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "// Holds the precompiled header its kind of targets reuse.\n")
  endif()
  set(headers ${TARNIX_PCH_STD})
  if(kind STREQUAL "test")
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE tarnix_gtest_main)
    tarnix_test_compile_options(${name})
    list(APPEND headers ${TARNIX_PCH_GTEST})
  else()
    add_library(${name} STATIC ${src})
  endif()
  if(qt STREQUAL "core" OR qt STREQUAL "widgets")
    target_link_libraries(${name} PRIVATE Qt6::Core)
    list(APPEND headers ${TARNIX_PCH_QT_CORE})
  endif()
  if(qt STREQUAL "widgets")
    target_link_libraries(${name} PRIVATE Qt6::Widgets)
    list(APPEND headers ${TARNIX_PCH_QT_WIDGETS})
  endif()
  # clang stamps a precompiled header with its time, which ccache would
  # otherwise take for a change at every build.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${name} PRIVATE -Xclang -fno-pch-timestamp)
  endif()
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

# Collects the targets defined in <dir> and the folders below it.
function(tarnix_targets_below out dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    tarnix_targets_below(more ${sub})
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Gives every static library of ours, every test program and every program
# with TARNIX_PCH_KIND the holder of its kind. Called at the end of the top
# folder, when every target is defined.
function(tarnix_precompile_headers)
  set(kinds "")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR TARNIX_PCH_LIBS)
    list(APPEND kinds lib)
  elseif(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  if(TARNIX_BUILD_TESTS)
    list(APPEND kinds test)
  endif()
  find_package(Qt6 QUIET COMPONENTS Core Widgets)
  foreach(kind ${kinds})
    tarnix_pch_holder(tarnix_pch_${kind} ${kind} none)
    if(TARGET Qt6::Widgets)
      tarnix_pch_holder(tarnix_pch_${kind}_qt ${kind} core)
      tarnix_pch_holder(tarnix_pch_${kind}_widgets ${kind} widgets)
    endif()
  endforeach()
  get_property(tests GLOBAL PROPERTY TARNIX_TESTS)
  tarnix_targets_below(targets ${PROJECT_SOURCE_DIR})
  foreach(target ${targets})
    if(target MATCHES "^tarnix_pch_" OR target STREQUAL "tarnix_sqlite")
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    # A program compiled with a library's options (the fuzz targets) says so
    # with TARNIX_PCH_KIND.
    get_target_property(pch_kind ${target} TARNIX_PCH_KIND)
    if(target IN_LIST tests)
      set(kind test)
    elseif(type STREQUAL "STATIC_LIBRARY")
      set(kind lib)
    elseif(pch_kind)
      set(kind ${pch_kind})
    else()
      continue()
    endif()
    if(NOT kind IN_LIST kinds)
      continue()
    endif()
    # The holders precompile C++ alone; a target with C sources keeps its
    # plain headers.
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.c$")
    if(sources)
      continue()
    endif()
    set(holder tarnix_pch_${kind})
    if(TARGET Qt6::Widgets)
      get_target_property(libs ${target} LINK_LIBRARIES)
      if(NOT libs)
        set(libs "")
      endif()
      tarnix_links_target(widgets Qt6::Widgets USAGE ${libs})
      tarnix_links_target(core Qt6::Core USAGE ${libs})
      if(widgets)
        set(holder tarnix_pch_${kind}_widgets)
      elseif(core)
        set(holder tarnix_pch_${kind}_qt)
      endif()
    endif()
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${holder})
  endforeach()
endfunction()

# tarnix_auto_option(OPTION PACKAGE WHY): an option of ON, OFF or AUTO; AUTO
# becomes ON when find_package(PACKAGE) finds it, else OFF, saying WHY. A
# macro, so the plain variable it sets stands in the caller's scope.
macro(tarnix_auto_option option package why)
  if(${option} STREQUAL "AUTO")
    find_package(${package} QUIET)
    if(${package}_FOUND)
      set(${option} ON)
    else()
      set(${option} OFF)
      message(STATUS "${why}")
    endif()
  endif()
endmacro()

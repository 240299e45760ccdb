# tarnix_links_target(<out> <wanted> <lib>...): whether any of the libraries,
# or what they link in turn, is the target <wanted>. Only targets defined so far
# are followed, which holds for a test's libraries: they are defined first.
function(tarnix_links_target out wanted)
  set(todo ${ARGN})
  set(seen "")
  set(found FALSE)
  while(todo)
    list(POP_FRONT todo lib)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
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
    if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(deps "${lib}" LINK_LIBRARIES)
      if(deps)
        list(APPEND todo ${deps})
      endif()
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# tarnix_test(NAME n SOURCES a_test.cpp ... LIBS lib ... [LABELS engine ...]
#             [WHOLE] [SLOW reason])
# One GoogleTest program. Its cases are registered with CTest one by one when
# the tests run; WHOLE registers the program as one test instead, for programs
# whose cases are many and cheap next to the program's start. SLOW marks a
# program that needs more than 30 s (label "slow"); say why.
# Test programs that link Qt Widgets are left out of the tests when
# TARNIX_WIDGET_TESTS is off (the asan preset): widget tests run once, in the
# release build. Every test program that runs is a dependency of tarnix_tests.
function(tarnix_test)
  cmake_parse_arguments(T "WHOLE" "NAME;SLOW" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT TARNIX_BUILD_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tarnix_gtest_main)
  # The test's own sources are compiled without optimisation: GoogleTest's
  # macros make large functions that take about a third longer to compile at
  # -O2, for no gain. The code under test keeps its build's optimisation. Out
  # of the sanitizer build they carry no debug information either (a failed
  # expectation names its file and line itself).
  target_compile_options(${T_NAME} PRIVATE -O0)
  if(NOT TARNIX_SANITIZE)
    target_compile_options(${T_NAME} PRIVATE -g0)
  endif()
  set(labels ${T_LABELS})
  if(T_SLOW)
    list(APPEND labels slow)
  endif()
  set_target_properties(${T_NAME} PROPERTIES TARNIX_TEST_LABELS "${labels}"
                        TARNIX_TEST_WHOLE "${T_WHOLE}" TARNIX_TEST_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  # Whether a program links Qt Widgets is known once every library is
  # defined: the tests are registered at the end of the top folder.
  get_property(tests GLOBAL PROPERTY TARNIX_TESTS)
  if(NOT tests)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL tarnix_register_tests)
  endif()
  set_property(GLOBAL APPEND PROPERTY TARNIX_TESTS ${T_NAME})
endfunction()

function(tarnix_register_tests)
  get_property(tests GLOBAL PROPERTY TARNIX_TESTS)
  set(env "QT_QPA_PLATFORM=offscreen;TARNIX_SOURCE_DIR=${PROJECT_SOURCE_DIR};LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
  foreach(test ${tests})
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

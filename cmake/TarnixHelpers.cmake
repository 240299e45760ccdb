# tarnix_test(NAME n SOURCES a_test.cpp ... LIBS lib ... [LABELS engine ...])
# One GoogleTest program; its cases are registered with CTest when the tests run.
# Label tests "engine", "helper", "bridge" or "app" to have them run again under ASan by `make test`.
function(tarnix_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT TARNIX_BUILD_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       TEST_LIST ${T_NAME}_TESTS)
  # gtest_discover_tests writes its PROPERTIES out as one flat argument list,
  # so a list-valued property (the environment, several labels) kept only its
  # first entry. The discovered cases get theirs from a script CTest includes
  # after the discovery's own, where every value stays one argument.
  set(env "QT_QPA_PLATFORM=offscreen"
          "TARNIX_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
          "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_properties.cmake")
  file(WRITE "${script}"
       "if(${T_NAME}_TESTS)\n"
       "  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES\n"
       "                       LABELS [==[${T_LABELS}]==]\n"
       "                       ENVIRONMENT [==[${env}]==])\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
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

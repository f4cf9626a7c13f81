# quorix_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [FACILITIES pulse|keyring|display...]
#                  [FIXTURES <ctest fixtures...>] [ENVIRONMENT <VAR=value...>] [TIMEOUT <seconds>]
#                  [RESOURCE_LOCK <names...>])
#
# Builds one GoogleTest program and registers it as one CTest test. FACILITIES wraps the run in the private
# test services of tests/facilities (a PulseAudio server, a D-Bus session with an unlocked secret store, an
# Xvfb display), each made for this test alone so that tests can run in parallel. FIXTURES names CTest
# fixtures the test needs, for example `whisper_tiny_model` (engine/tests/tools), which generates
# QUORIX_TEST_MODELS_DIR/ggml-tiny.bin, a loadable Whisper model with random weights. RESOURCE_LOCK names
# what the test holds alone for its whole run, for example `browser_link_ports` for every test that binds
# the browser link's fixed loopback ports.
#
# A test that needs a Whisper model fixture runs whisper.cpp, whose threads spin at a barrier after every graph
# node: with more spinning threads than processors every run slows many times over and starves the other
# tests (window managers, pages) of the same parallel run. Such a test tells CTest it takes
# QUORIX_WHISPER_TEST_PROCESSORS processors (a live run's threads on a 16-thread machine), so --parallel
# counts them.
include(GoogleTest)

set(QUORIX_WHISPER_TEST_PROCESSORS 8)

set(QUORIX_FACILITIES_DIR ${PROJECT_SOURCE_DIR}/tests/facilities)
set(QUORIX_TEST_DATA_DIR ${PROJECT_SOURCE_DIR}/tests/data)
set(QUORIX_TEST_MODELS_DIR ${CMAKE_BINARY_DIR}/test-models)

function(quorix_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;FACILITIES;FIXTURES;ENVIRONMENT;RESOURCE_LOCK" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE
    QUORIX_TEST_DATA_DIR="${QUORIX_TEST_DATA_DIR}"
    QUORIX_TEST_MODELS_DIR="${QUORIX_TEST_MODELS_DIR}"
    QUORIX_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
    QUORIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  quorix_warnings(${name})
  set(command $<TARGET_FILE:${name}>)
  foreach(facility IN LISTS T_FACILITIES)
    list(PREPEND command ${QUORIX_FACILITIES_DIR}/with-${facility})
  endforeach()
  add_test(NAME ${name} COMMAND ${command})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${T_FIXTURES}")
    if(T_FIXTURES MATCHES "whisper_[a-z]+_model")
      set_tests_properties(${name} PROPERTIES PROCESSORS ${QUORIX_WHISPER_TEST_PROCESSORS})
    endif()
  endif()
  if(T_RESOURCE_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  if(T_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
endfunction()

# Shared compile settings for every target of the project.
add_library(ostrel_settings INTERFACE)
target_compile_options(ostrel_settings INTERFACE -Wall -Wextra)
target_compile_definitions(ostrel_settings INTERFACE
  QT_NO_KEYWORDS
  OPENSSL_API_COMPAT=0x10100000L)
if(OSTREL_WERROR)
  target_compile_options(ostrel_settings INTERFACE -Werror)
endif()
if(OSTREL_SANITIZE)
  target_compile_options(ostrel_settings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(ostrel_settings INTERFACE -fsanitize=address,undefined)
endif()
if(OSTREL_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Coverage in the libraries too: without it libFuzzer sees only the entry
  # point and mutates blindly.
  target_compile_options(ostrel_settings INTERFACE -fsanitize=fuzzer-no-link)
endif()
if(OSTREL_TSAN)
  target_compile_options(ostrel_settings INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(ostrel_settings INTERFACE -fsanitize=thread)
endif()

# ostrel_library(NAME SOURCES... [LINK libs...])
# A shared library whose include root is the project root, so headers are
# included as "ZBasic/support/ZFoo.h".
function(ostrel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK;PRIVATE_LINK" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ostrel_settings ${ARG_LINK} PRIVATE ${ARG_PRIVATE_LINK})
endfunction()

# ostrel_test(NAME SOURCES... LINK libs... [WIDGETS | CUSTOM_MAIN])
# One GoogleTest executable per library; every test is registered with CTest.
# CUSTOM_MAIN: the sources bring their own main (an application subclass).
function(ostrel_test name)
  cmake_parse_arguments(ARG "WIDGETS;CUSTOM_MAIN" "" "SOURCES;LINK" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # Exported symbols let in-process stack traces name the test functions.
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  if(ARG_CUSTOM_MAIN)
  elseif(ARG_WIDGETS)
    target_link_libraries(${name} PRIVATE ZTestSupportWidgetsMain)
  else()
    target_link_libraries(${name} PRIVATE ZTestSupportMain)
  endif()
  target_link_libraries(${name} PRIVATE ZTestSupport ${ARG_LINK} GTest::gtest GTest::gmock)
  target_compile_options(${name} PRIVATE -include ${PROJECT_SOURCE_DIR}/TestSupport/ZTestPrinters.h)
  # One variable per property: a list of two in ENVIRONMENT loses its second
  # on the way through test discovery (read as a property name of its own).
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               ENVIRONMENT_MODIFICATION "OSTREL_TEST_DATA=set:${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
               TIMEOUT 120)
endfunction()

# ostrel_sources(VAR DIR): every .cpp under DIR except its tests/, fuzz/ and bench/.
function(ostrel_sources var dir)
  # Matched below dir only: a checkout under a directory named like one of
  # them (~/src/bench/ostrel) must not lose every source.
  file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE ${dir} ${dir}/*.cpp)
  list(FILTER found EXCLUDE REGEX "(^|/)(tests|fuzz|bench)/")
  list(TRANSFORM found PREPEND ${dir}/)
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# ostrel_test_sources(VAR DIR): every .cpp directly in DIR (a library's tests/).
function(ostrel_test_sources var dir)
  file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(${var} ${found} PARENT_SCOPE)
endfunction()

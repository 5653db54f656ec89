# Shared compile settings for every target of the project.
add_library(ostrel_settings INTERFACE)
target_compile_options(ostrel_settings INTERFACE -Wall -Wextra)
target_compile_definitions(ostrel_settings INTERFACE
  QT_NO_KEYWORDS
  OPENSSL_API_COMPAT=0x10100000L)
if(OSTREL_WERROR)
  target_compile_options(ostrel_settings INTERFACE -Werror)
endif()

# Build speed (docs/build.md): unity batches of this many sources, and
# precompiled headers for what nearly every file includes.
set(OSTREL_UNITY_BATCH 8 CACHE STRING "Sources per unity batch; 0 or 1 compiles each source alone")
option(OSTREL_PCH "Precompile the standard, Qt and GoogleTest headers" ON)
if(OSTREL_PCH)
  # A precompiled header the compiler refuses must show, not silently cost
  # the time it was meant to save.
  # Some of our dependencies' flags bring -pthread (and so _REENTRANT); a
  # precompiled header is only taken where that matches, so every target
  # gets it. The program runs threads anyway.
  target_compile_options(ostrel_settings INTERFACE -Winvalid-pch -pthread)
endif()
find_program(OSTREL_MOLD mold)
if(OSTREL_MOLD)
  target_link_options(ostrel_settings INTERFACE -fuse-ld=mold)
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
  ostrel_pch(${name} lib)
  ostrel_unity(${name})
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
  if(OSTREL_PCH)
    # The precompiled header carries the printers.
    ostrel_pch(${name} test)
  else()
    target_compile_options(${name} PRIVATE -include ${PROJECT_SOURCE_DIR}/TestSupport/ZTestPrinters.h)
  endif()
  ostrel_unity(${name})
  # ThreadSanitizer makes the heaviest tests (a 100,000-message thread) several
  # times slower: the limit only stops hangs.
  if(OSTREL_TSAN)
    set(timeout 600)
  else()
    set(timeout 120)
  endif()
  # One variable per property: a list of two in ENVIRONMENT loses its second
  # on the way through test discovery (read as a property name of its own).
  # Listing a sanitized executable linked to the program's library takes
  # seconds on a busy machine; the default 5 s limit would lose its tests.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               ENVIRONMENT_MODIFICATION "OSTREL_TEST_DATA=set:${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
               TIMEOUT ${timeout})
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

# Precompiled headers. Every target reuses the header of one of four hosts,
# compiled once each: a precompiled header is only valid for the flags it was
# made with, and a shared library (-fPIC) differs from an executable (-fPIE).
# Only headers from outside the project go in, so touching a header of ours
# never rebuilds a precompiled one.
set(OSTREL_PCH_CORE
  <algorithm> <atomic> <functional> <memory> <mutex> <optional> <vector>
  <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QObject>
  <QPointer> <QSet> <QString> <QStringList> <QVariant>)
set(OSTREL_PCH_WIDGETS <QApplication> <QPainter> <QWidget>)
set(OSTREL_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>
  "${PROJECT_SOURCE_DIR}/TestSupport/ZTestPrinters.h")

# ostrel_pch_kind(VAR TARGET): "widgets" when the target builds on Qt Widgets
# (directly or through a library of ours that does), else "core".
function(ostrel_pch_kind var target)
  get_target_property(links ${target} LINK_LIBRARIES)
  set(kind core)
  foreach(link ${links})
    if(link MATCHES "^(Qt6::Widgets|ZAppKit|Ostrel.*|ZTestSupportWidgetsMain)$")
      set(kind widgets)
    endif()
  endforeach()
  set(${var} ${kind} PARENT_SCOPE)
endfunction()

# ostrel_pch_host(KIND): the target that compiles the precompiled header KIND
# names ("lib-core", "lib-widgets", "test-core", "test-widgets").
function(ostrel_pch_host kind)
  set(host ostrel_pch_${kind})
  if(TARGET ${host})
    return()
  endif()
  set(dir ${PROJECT_BINARY_DIR}/ostrel_pch)
  file(MAKE_DIRECTORY ${dir})
  # Consumers wait for the whole host, so an executable host links too.
  set(stub ${dir}/${kind}.cpp)
  set(text "// Compiles the precompiled header of its target.\n")
  if(kind MATCHES "^test")
    string(APPEND text "int main() { return 0; }\n")
  endif()
  file(CONFIGURE OUTPUT ${stub} CONTENT "${text}")
  set(headers ${OSTREL_PCH_CORE})
  if(kind MATCHES "widgets$")
    list(APPEND headers ${OSTREL_PCH_WIDGETS})
  endif()
  if(kind MATCHES "^test")
    list(APPEND headers ${OSTREL_PCH_TEST})
    add_executable(${host} EXCLUDE_FROM_ALL ${stub})
    target_link_libraries(${host} PRIVATE GTest::gtest GTest::gmock)
  else()
    add_library(${host} SHARED EXCLUDE_FROM_ALL ${stub})
    set_target_properties(${host} PROPERTIES DEFINE_SYMBOL "")
  endif()
  target_link_libraries(${host} PRIVATE ostrel_settings Qt6::Core)
  if(kind MATCHES "widgets$")
    target_link_libraries(${host} PRIVATE Qt6::Widgets)
  endif()
  target_precompile_headers(${host} PRIVATE ${headers})
endfunction()

# ostrel_pch(TARGET lib|test): reuse the matching precompiled header.
function(ostrel_pch target role)
  if(NOT OSTREL_PCH)
    return()
  endif()
  ostrel_pch_kind(kind ${target})
  ostrel_pch_host(${role}-${kind})
  target_precompile_headers(${target} REUSE_FROM ostrel_pch_${role}-${kind})
endfunction()

# ostrel_unity(TARGET [APART]): compile the target's sources in batches of
# OSTREL_UNITY_BATCH, each batch one translation unit that includes its
# members. The batch files include the members by their path from the
# project root, so two clones write the same batches and share the compiler
# cache. A source that cannot share a unit (file-local names that clash
# with another member's) carries OSTREL_UNITY_EXCLUDE in a comment near
# its top and is compiled alone. A member's own compile definitions are
# defined around it in the batch and undefined after it.
# APART: the members are independent programs' sources (the fuzz targets)
# whose file-local names may clash: each is included inside a namespace of
# its own. Their #include lines are included first, at global scope, so
# that the same lines inside the namespace find their headers already read
# (every header has a guard); members must keep their includes unconditional.
function(ostrel_unity target)
  cmake_parse_arguments(ARG "APART" "" "" ${ARGN})
  if(OSTREL_UNITY_BATCH LESS 2)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(members)
  foreach(src ${sources})
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE abs)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${abs} NORMALIZE inside)
    if(NOT inside)
      continue()
    endif()
    file(STRINGS ${abs} top LIMIT_COUNT 40 REGEX "OSTREL_UNITY_EXCLUDE")
    if(top)
      continue()
    endif()
    list(APPEND members ${abs})
  endforeach()
  list(LENGTH members count)
  if(count LESS 2)
    return()
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity)
  file(MAKE_DIRECTORY ${dir})
  set(batch 0)
  set(index 0)
  set(content "")
  set(includes)
  set(batches)
  foreach(abs ${members})
    cmake_path(RELATIVE_PATH abs BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE rel)
    get_source_file_property(definitions ${abs} TARGET_DIRECTORY ${target} COMPILE_DEFINITIONS)
    if(NOT definitions)
      set(definitions)
    endif()
    foreach(definition ${definitions})
      string(FIND "${definition}" "=" equals)
      if(equals LESS 0)
        string(APPEND content "#define ${definition}\n")
      else()
        string(SUBSTRING "${definition}" 0 ${equals} macro)
        math(EXPR equals "${equals} + 1")
        string(SUBSTRING "${definition}" ${equals} -1 value)
        string(APPEND content "#define ${macro} ${value}\n")
      endif()
    endforeach()
    if(ARG_APART)
      file(STRINGS ${abs} lines REGEX "^[ \t]*#[ \t]*include[ \t]")
      list(APPEND includes ${lines})
      cmake_path(GET abs STEM stem)
      string(MAKE_C_IDENTIFIER "ostrel_unity_${stem}" space)
      string(APPEND content "namespace ${space} {\n#include \"${rel}\"\n} // namespace ${space}\n")
    else()
      string(APPEND content "#include \"${rel}\"\n")
    endif()
    foreach(definition ${definitions})
      string(REGEX REPLACE "=.*" "" macro "${definition}")
      string(APPEND content "#undef ${macro}\n")
    endforeach()
    math(EXPR index "${index} + 1")
    math(EXPR left "${count} - ${index}")
    math(EXPR filled "${index} % ${OSTREL_UNITY_BATCH}")
    if(filled EQUAL 0 OR left EQUAL 0)
      if(includes)
        list(REMOVE_DUPLICATES includes)
        list(JOIN includes "\n" hoisted)
        set(content "${hoisted}\n\n${content}")
      endif()
      set(file ${dir}/batch_${batch}.cpp)
      # Rewritten only when it changes, so a reconfigure rebuilds nothing.
      file(CONFIGURE OUTPUT ${file} CONTENT "${content}" @ONLY)
      list(APPEND batches ${file})
      set(content "")
      set(includes)
      math(EXPR batch "${batch} + 1")
    endif()
  endforeach()
  # The members stay in the target (moc and the IDE still see them) but are
  # no longer compiled themselves.
  set_source_files_properties(${members} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${batches})
  # A class declared in one member and using a file-local type of another
  # only looks suspicious because they now share a unit.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

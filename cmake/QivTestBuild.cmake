# How the test programs are compiled
# Test files spend most of their compile time parsing the same standard, JSON and
# GoogleTest headers, and the build has some hundred of them, so on a machine with two
# cores a cold build was mostly test code. Three measures keep it short:
# - test code is compiled with light optimisation and line tables only
#   (QIV_TEST_COMPILE_OPTIONS; empty for the build type's own flags). The program
#   libraries it tests keep the build type's flags;
# - one precompiled header for all test programs (cmake/pch/test_headers.hpp), the one of
#   the test support library they link, whose flags are theirs. The program libraries do
#   without: their files include little, and loading a header this size costs them more
#   than it saves (measured);
# - unity builds: each test program compiles its files in groups, each group as one
#   file, so the headers are parsed once per group. Files of one program must then not
#   define two things under one name, even in anonymous namespaces; a file that does
#   is kept apart (qiv_test_files_apart) or its helpers renamed.
# -DQIV_PRECOMPILED_HEADERS=OFF and -DQIV_TEST_UNITY_BUILD=OFF build each file on its own
# (which also checks that each includes what it needs).
option(QIV_PRECOMPILED_HEADERS "Compile the tests' common headers once" ON)
option(QIV_TEST_UNITY_BUILD "Compile each test program's files in groups" ON)
set(QIV_TEST_COMPILE_OPTIONS -Og -g1 CACHE STRING "Extra compile options of the test programs")

# qiv_test_support_build(<target>)
# The test support library: its compile options, which its users (the test programs)
# take over, and the shared header it compiles.
function(qiv_test_support_build target)
  target_compile_options(${target} PUBLIC ${QIV_TEST_COMPILE_OPTIONS})
  if(QIV_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch/test_headers.hpp)
  endif()
endfunction()

# qiv_test_program_build(<target>)
# A test program (linked against qiv_test_support): the shared header and the unity build.
function(qiv_test_program_build target)
  if(QIV_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} REUSE_FROM qiv_test_support)
  endif()
  if(QIV_TEST_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# qiv_test_files_apart(<target> <file>...)
# Files of the test program <target> (relative to tests/) compiled on their own in a
# unity build: each defines a helper under a name a neighbour uses for another.
function(qiv_test_files_apart target)
  foreach(f ${ARGN})
    set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/${f} TARGET_DIRECTORY ${target}
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# How the test programs are compiled
# Test files spend most of their compile time parsing the same standard, JSON and
# GoogleTest headers, and the build has some hundred of them, so on a machine with two
# cores a cold build was mostly test code. Two measures keep it short:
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
set(QIV_PCH_DIR ${CMAKE_SOURCE_DIR}/cmake/pch)

# qiv_test_support_pch(<target>)
# The library that compiles the shared header (qiv_test_support).
function(qiv_test_support_pch target)
  if(QIV_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE ${QIV_PCH_DIR}/test_headers.hpp)
  endif()
endfunction()

# qiv_test_program_pch(<target>)
# A test program (linked against qiv_test_support): the shared header and the unity build.
function(qiv_test_program_pch target)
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

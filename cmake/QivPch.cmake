# Precompiled header of the tests
# Test files spend much of their compile time parsing the same standard, JSON and
# GoogleTest headers. All test programs share one precompiled header of those
# (cmake/pch/test_headers.hpp), the one of the test support library they link, whose
# flags are theirs. The program libraries do without: their files include little, and
# loading a precompiled header of this size costs them more than it saves (measured).
# -DQIV_PRECOMPILED_HEADERS=OFF builds without it (each test file then includes what it
# needs itself, which that build also checks).
option(QIV_PRECOMPILED_HEADERS "Compile the tests' common headers once" ON)
set(QIV_PCH_DIR ${CMAKE_SOURCE_DIR}/cmake/pch)

# qiv_test_support_pch(<target>)
# The library that compiles the shared header (qiv_test_support).
function(qiv_test_support_pch target)
  if(QIV_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE ${QIV_PCH_DIR}/test_headers.hpp)
  endif()
endfunction()

# qiv_test_program_pch(<target>)
# A test program (linked against qiv_test_support) reuses the shared header.
function(qiv_test_program_pch target)
  if(QIV_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} REUSE_FROM qiv_test_support)
  endif()
endfunction()

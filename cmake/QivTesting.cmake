# Tests on a fixed port
# Some tests need a port that is fixed by the programs: the DevTools port 9333 of the
# dedicated Chromium, or the adb forward on 9222. Where the machine allows it (root,
# or unprivileged user namespaces) each such test runs in namespaces of its own
# (tests/support/in_private_net.sh: its own loopback, processes, and X socket folder),
# so they run side by side. Elsewhere they share one CTest lock per port and run one
# after another. The choice is made once, here, at configure time:
#   -DQIV_TEST_PRIVATE_NET=AUTO (default) namespaces when the probe succeeds, else the lock;
#   -DQIV_TEST_PRIVATE_NET=ON  namespaces, or configuration fails;
#   -DQIV_TEST_PRIVATE_NET=OFF the lock only.
# A test registration names its port lock (RESOURCE_LOCK devtools_port_9333 in
# qiv_add_gtest_executable's properties, or qiv_fixed_port_tests for tests added with
# add_test); the mechanism below turns it into the wrapper or keeps the lock.
# (Newer CMake would put the wrapper of add_test commands only in front of cross-compiled
# programs; the functions below keep the behaviour that puts it in front of every one.)
if(POLICY CMP0158)
  cmake_policy(SET CMP0158 OLD)
endif()
set(QIV_TEST_PRIVATE_NET AUTO CACHE STRING "Run fixed-port tests in private network namespaces (AUTO, ON, OFF)")
set_property(CACHE QIV_TEST_PRIVATE_NET PROPERTY STRINGS AUTO ON OFF)
set(QIV_FIXED_PORT_LOCKS devtools_port_9333 adb_forward_9222)
set(QIV_TEST_NET_WRAPPER "")
if(NOT QIV_TEST_PRIVATE_NET STREQUAL "OFF")
  set(_qiv_wrapper ${CMAKE_SOURCE_DIR}/tests/support/in_private_net.sh)
  foreach(_qiv_mode root user)
    # The probe holds the port in the namespace, as the tests do.
    execute_process(
      COMMAND bash ${_qiv_wrapper} ${_qiv_mode} python3 -c
              "import socket; s = socket.socket(); s.bind(('127.0.0.1', 9333)); s.listen()"
      RESULT_VARIABLE _qiv_rc OUTPUT_QUIET ERROR_QUIET TIMEOUT 20)
    if(_qiv_rc EQUAL 0)
      set(QIV_TEST_NET_WRAPPER bash ${_qiv_wrapper} ${_qiv_mode})
      break()
    endif()
  endforeach()
  if(NOT QIV_TEST_NET_WRAPPER AND QIV_TEST_PRIVATE_NET STREQUAL "ON")
    message(FATAL_ERROR "QIV_TEST_PRIVATE_NET=ON, but no private network namespace can be made here")
  endif()
endif()
if(QIV_TEST_NET_WRAPPER)
  list(GET QIV_TEST_NET_WRAPPER 2 _qiv_mode)
  message(STATUS "Fixed-port tests: private network namespaces (${_qiv_mode})")
else()
  message(STATUS "Fixed-port tests: one CTest lock per port")
endif()

# qiv_fixed_port_target(<target> <out var> <property>...)
# The properties of <target>'s tests with the fixed-port locks taken out when its tests
# run in private namespaces (the target then runs through the wrapper: CMake puts a
# target's CROSSCOMPILING_EMULATOR in front of add_test commands and of the list and
# test commands of gtest_discover_tests); the properties unchanged otherwise.
function(qiv_fixed_port_target target out)
  set(props ${ARGN})
  if(QIV_TEST_NET_WRAPPER)
    list(LENGTH props n)
    set(kept "")
    set(i 0)
    set(fixed FALSE)
    while(i LESS n)
      list(GET props ${i} key)
      math(EXPR j "${i} + 1")
      if(key STREQUAL "RESOURCE_LOCK" AND j LESS n)
        list(GET props ${j} value)
        if(value IN_LIST QIV_FIXED_PORT_LOCKS)
          set(fixed TRUE)
          math(EXPR i "${i} + 2")
          continue()
        endif()
      endif()
      list(APPEND kept ${key})
      math(EXPR i "${i} + 1")
    endwhile()
    if(fixed)
      set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${QIV_TEST_NET_WRAPPER}")
    endif()
    set(props ${kept})
  endif()
  set(${out} ${props} PARENT_SCOPE)
endfunction()

# qiv_fixed_port_tests(<target> <lock> <test>...)
# Tests added with add_test from <target> that need the port of <lock>.
function(qiv_fixed_port_tests target lock)
  if(NOT lock IN_LIST QIV_FIXED_PORT_LOCKS)
    message(FATAL_ERROR "qiv_fixed_port_tests: ${lock} is not a fixed-port lock")
  endif()
  qiv_fixed_port_target(${target} props RESOURCE_LOCK ${lock})
  if(props)
    set_tests_properties(${ARGN} PROPERTIES ${props})
  endif()
endfunction()

# qiv_add_gtest_dir(<dir> <prefix> <label>)
# One test executable per folder: <prefix>_<folder>, built from every .cpp in it,
# linked against both program libraries and GoogleTest. A folder with its own
# CMakeLists.txt is added as a subdirectory instead and sets itself up (usually with
# qiv_add_gtest_executable and extra test properties).
function(qiv_add_gtest_dir dir prefix label)
  if(EXISTS ${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
    return()
  endif()
  qiv_add_gtest_executable(${dir} ${prefix} ${label})
endfunction()

# qiv_add_gtest_executable(<dir> <prefix> <label> [<property> <value>]...)
# The executable of one folder; the extra properties apply to each of its tests (for
# example RESOURCE_LOCK devtools_port_9333 for tests that use the fixed DevTools port).
function(qiv_add_gtest_executable dir prefix label)
  get_filename_component(name ${dir} NAME)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  set(target ${prefix}_${name})
  add_executable(${target} ${srcs})
  target_link_libraries(${target} PRIVATE qiv_test_support GTest::gtest_main GTest::gmock)
  qiv_test_program_build(${target})
  qiv_fixed_port_target(${target} props ${ARGN})
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    # gtest_discover_tests writes a property's list out as separate values, so
    # ENVIRONMENT carries one variable only and stands last. Tests get the simulator
    # folder and the interpreter as compile definitions (tests/CMakeLists.txt), and
    # widget tests choose the offscreen platform themselves.
    PROPERTIES LABELS ${label} ${props} ENVIRONMENT "QIV_TEST_CERTS=${QIV_TEST_CERTS_DIR}")
endfunction()

# qiv_add_e2e_executable(<dir>)
# The end-to-end executable e2e_<folder> built from every .cpp in <dir>, for a folder
# that registers its tests itself (for example with qiv_add_gtest_groups).
function(qiv_add_e2e_executable dir)
  get_filename_component(name ${dir} NAME)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_executable(e2e_${name} ${srcs})
  target_link_libraries(e2e_${name} PRIVATE qiv_test_support GTest::gtest_main GTest::gmock)
  qiv_test_program_build(e2e_${name})
endfunction()

# qiv_add_one_process_e2e(<dir> <timeout seconds>)
# The end-to-end executable of one folder whose tests share one browser and simulator
# ground: e2e_<folder>, run as one CTest test (one process), with the simulators'
# environment.
function(qiv_add_one_process_e2e dir timeout)
  qiv_add_e2e_executable(${dir})
  get_filename_component(name ${dir} NAME)
  set(target e2e_${name})
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES
    LABELS e2e TIMEOUT ${timeout}
    ENVIRONMENT "QIV_TEST_CERTS=${QIV_TEST_CERTS_DIR};QIV_SIM_DIR=${CMAKE_SOURCE_DIR}/tests/sim;QIV_PYTHON=${Python3_EXECUTABLE};QT_QPA_PLATFORM=offscreen")
endfunction()

# qiv_add_gtest_groups(<target> <timeout> <group>...)
# One CTest entry per group "name|gtest filter" of an executable whose test processes
# each start their own browser and simulators: tests of a group share them, groups run
# apart (in parallel). The entries get the e2e label and the simulator environment.
function(qiv_add_gtest_groups target timeout)
  foreach(g ${ARGN})
    string(REPLACE "|" ";" parts "${g}")
    list(GET parts 0 name)
    list(GET parts 1 filter)
    add_test(NAME ${target}.${name} COMMAND ${target} --gtest_filter=${filter})
    set_tests_properties(${target}.${name} PROPERTIES
      LABELS e2e TIMEOUT ${timeout}
      ENVIRONMENT "QIV_TEST_CERTS=${QIV_TEST_CERTS_DIR};QIV_SIM_DIR=${CMAKE_SOURCE_DIR}/tests/sim;QIV_PYTHON=${Python3_EXECUTABLE};QT_QPA_PLATFORM=offscreen")
  endforeach()
endfunction()

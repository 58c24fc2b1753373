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
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    # gtest_discover_tests writes a property's list out as separate values, so
    # ENVIRONMENT carries one variable only and stands last. Tests get the simulator
    # folder and the interpreter as compile definitions (tests/CMakeLists.txt), and
    # widget tests choose the offscreen platform themselves.
    PROPERTIES LABELS ${label} ${ARGN} ENVIRONMENT "QIV_TEST_CERTS=${QIV_TEST_CERTS_DIR}")
endfunction()

# qiv_add_one_process_e2e(<dir> <timeout seconds>)
# The end-to-end executable of one folder whose tests share one browser and simulator
# ground: e2e_<folder>, run as one CTest test (one process), with the simulators'
# environment.
function(qiv_add_one_process_e2e dir timeout)
  get_filename_component(name ${dir} NAME)
  set(target e2e_${name})
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_executable(${target} ${srcs})
  target_link_libraries(${target} PRIVATE qiv_test_support GTest::gtest_main GTest::gmock)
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

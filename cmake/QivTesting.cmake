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
    # The extra properties stand before ENVIRONMENT: its list is written out as
    # separate values, so nothing after it would be read as a property.
    PROPERTIES LABELS ${label} ${ARGN} ENVIRONMENT "QIV_TEST_CERTS=${QIV_TEST_CERTS_DIR};QIV_SIM_DIR=${CMAKE_SOURCE_DIR}/tests/sim;QIV_PYTHON=${Python3_EXECUTABLE};QT_QPA_PLATFORM=offscreen")
endfunction()

# mercalo_logic(<name> SOURCES ... [DEPS ...])
#   Logic library mercalo_<name>: Qt Core + Sql only, no widget headers.
# mercalo_ui(<name> SOURCES ... [DEPS ...])
#   Screens library mercalo_<name>_ui, linked to mercalo_<name>.
function(mercalo_logic name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(mercalo_${name} STATIC ${ARG_SOURCES})
  target_include_directories(mercalo_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(mercalo_${name} PUBLIC Qt6::Core Qt6::Sql ${ARG_DEPS})
endfunction()

function(mercalo_ui name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(mercalo_${name}_ui STATIC ${ARG_SOURCES})
  target_include_directories(mercalo_${name}_ui PUBLIC ${PROJECT_SOURCE_DIR}/src)
  if(TARGET mercalo_${name})
    target_link_libraries(mercalo_${name}_ui PUBLIC mercalo_${name})
  endif()
  target_link_libraries(mercalo_${name}_ui PUBLIC Qt6::Widgets ${ARG_DEPS})
endfunction()

# mercalo_test(<name> SOURCES ... DEPS ...)
#   GoogleTest executable registered with CTest, one CTest entry per test.
function(mercalo_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE mercalo_test_main mercalo_test_support ${ARG_DEPS} GTest::gtest GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;MERCALO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

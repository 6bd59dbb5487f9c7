# mercalo_logic(<name> SOURCES ... [DEPS ...])
#   Logic library mercalo_<name>: Qt Core + Sql only, no widget headers.
# mercalo_ui(<name> SOURCES ... [DEPS ...])
#   Screens library mercalo_<name>_ui, linked to mercalo_<name>.
# Precompiled headers: one per kind of target (logic, screens, tests), built
# once and reused by every target of that kind. Reuse needs the same flags, so
# each anchor links what its users link.
option(MERCALO_PCH "Precompiled headers" ON)
if(MERCALO_PCH)
  set(_pch ${PROJECT_SOURCE_DIR}/cmake/pch)
  add_library(mercalo_pch_logic STATIC ${_pch}/anchor.cpp)
  target_link_libraries(mercalo_pch_logic PRIVATE Qt6::Core Qt6::Sql)
  target_precompile_headers(mercalo_pch_logic PRIVATE ${_pch}/logic.h)
  add_library(mercalo_pch_ui STATIC ${_pch}/anchor.cpp)
  target_link_libraries(mercalo_pch_ui PRIVATE Qt6::Widgets Qt6::Sql)
  target_precompile_headers(mercalo_pch_ui PRIVATE ${_pch}/ui.h)
endif()

function(mercalo_pch target kind)
  if(MERCALO_PCH)
    target_precompile_headers(${target} REUSE_FROM mercalo_pch_${kind})
  endif()
endfunction()

function(mercalo_logic name)
  # LOCK names a resource that the program's tests must not share with another
  # test running at the same time (ctest -j): they run one after another.
  cmake_parse_arguments(ARG "" "LOCK" "SOURCES;DEPS" ${ARGN})
  add_library(mercalo_${name} STATIC ${ARG_SOURCES})
  target_include_directories(mercalo_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(mercalo_${name} PUBLIC Qt6::Core Qt6::Sql ${ARG_DEPS})
  mercalo_pch(mercalo_${name} logic)
endfunction()

function(mercalo_ui name)
  # LOCK names a resource that the program's tests must not share with another
  # test running at the same time (ctest -j): they run one after another.
  cmake_parse_arguments(ARG "" "LOCK" "SOURCES;DEPS" ${ARGN})
  add_library(mercalo_${name}_ui STATIC ${ARG_SOURCES})
  target_include_directories(mercalo_${name}_ui PUBLIC ${PROJECT_SOURCE_DIR}/src)
  if(TARGET mercalo_${name})
    target_link_libraries(mercalo_${name}_ui PUBLIC mercalo_${name})
  endif()
  target_link_libraries(mercalo_${name}_ui PUBLIC Qt6::Widgets ${ARG_DEPS})
  mercalo_pch(mercalo_${name}_ui ui)
endfunction()

# mercalo_test(<name> SOURCES ... DEPS ...)
#   GoogleTest executable registered with CTest, one CTest entry per test.
function(mercalo_test name)
  # LOCK names a resource that the program's tests must not share with another
  # test running at the same time (ctest -j): they run one after another.
  cmake_parse_arguments(ARG "" "LOCK" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE mercalo_test_main mercalo_test_support ${ARG_DEPS} GTest::gtest GTest::gmock)
  mercalo_pch(${name} test)
  set(lock)
  if(ARG_LOCK)
    set(lock RESOURCE_LOCK ${ARG_LOCK})
  endif()
  # One value per property: the discovery flattens lists, so a second ENVIRONMENT
  # entry would shift every name after it (the tests know the source folder anyway).
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen ${lock})
endfunction()

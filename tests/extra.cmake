# Tests that are not GoogleTest programs.
add_test(NAME package_consumer
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package/check-package.sh ${CMAKE_BINARY_DIR})
# Sanitizer flags would leak into the consumer build through nothing, but its own run would need
# the sanitizer runtime preloaded: keep it to the plain build.
set_tests_properties(package_consumer PROPERTIES LABELS no-sanitizer TIMEOUT 600)

# The command-line tests run the tool and the example programs: build them first, and tell the
# tests which of them this build has (the others are skipped).
if(TARGET test_cli)
  foreach(program veldom_tool example_build_document example_edit_document)
    if(TARGET ${program})
      add_dependencies(test_cli ${program})
    endif()
  endforeach()
  target_compile_definitions(test_cli PRIVATE
    VELDOM_HAVE_TOOL=$<BOOL:$<TARGET_EXISTS:veldom_tool>>
    VELDOM_HAVE_EXAMPLES=$<BOOL:$<TARGET_EXISTS:example_build_document>>)
endif()

# The XPath differential test uses libxml2 as its oracle when it is installed (it is a benchmark
# peer); without it the test reports itself skipped.
if(TARGET test_xpath)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(VELDOM_TEST_LIBXML2 QUIET IMPORTED_TARGET libxml-2.0)
  endif()
  if(VELDOM_TEST_LIBXML2_FOUND)
    target_link_libraries(test_xpath PRIVATE PkgConfig::VELDOM_TEST_LIBXML2)
    target_compile_definitions(test_xpath PRIVATE VELDOM_HAVE_LIBXML2=1)
  endif()
endif()

# The drivers again with the native scanner ruled out from the environment. The whole suite in
# one process: under the sanitizers on a loaded machine it takes 8 to 10 minutes.
if(TARGET test_parse)
  add_test(NAME parse_drivers_scanner_ruled_out COMMAND test_parse --gtest_filter=Drivers.*)
  set_tests_properties(parse_drivers_scanner_ruled_out PROPERTIES ENVIRONMENT VELDOM_PARSER=expat TIMEOUT 1500)
endif()

# The UTF-8 decoders again as built without SSE2 (other targets, or a compiler told not to use
# it): the portable loops must give what the SIMD ones give.
if(TARGET test_core)
  add_executable(test_core_portable_utf8 ${CMAKE_CURRENT_SOURCE_DIR}/core/test_utf8wellformed.cpp
                                         ${CMAKE_SOURCE_DIR}/src/core/velunicode.cpp)
  target_include_directories(test_core_portable_utf8 PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include)
  target_compile_options(test_core_portable_utf8 PRIVATE -Wall -Wextra -U__SSE2__)
  target_link_libraries(test_core_portable_utf8 PRIVATE GTest::gtest GTest::gtest_main)
  gtest_discover_tests(test_core_portable_utf8 TEST_PREFIX portable. DISCOVERY_TIMEOUT 60)
endif()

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

# tokenizer_bench: VelXmlStreamReader's token rate against Expat's own event rate, in one run.
#   build-bench/bench/tokenizer_bench [--size MB] [--repeat N] [--no-namespaces] [FILES...]
add_executable(tokenizer_bench ${CMAKE_CURRENT_LIST_DIR}/tokenizer_bench.cpp)
target_compile_options(tokenizer_bench PRIVATE ${VELDOM_WARNINGS})
target_link_libraries(tokenizer_bench PRIVATE velcore EXPAT::EXPAT)

# scanner_bench: the native scanner against Expat with empty handlers, with instructions per byte.
#   build-bench/bench/scanner_bench [--size MB] [--repeat N] [FILES...]
add_executable(scanner_bench ${CMAKE_CURRENT_LIST_DIR}/scanner_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/generate.cpp)
target_compile_options(scanner_bench PRIVATE ${VELDOM_WARNINGS})
target_link_libraries(scanner_bench PRIVATE velcore_internal EXPAT::EXPAT)

# tokenizer_bench: VelXmlStreamReader's token rate against Expat's own event rate, in one run.
#   build-bench/bench/tokenizer_bench [--size MB] [--repeat N] [--no-namespaces] [FILES...]
add_executable(tokenizer_bench ${CMAKE_CURRENT_LIST_DIR}/tokenizer_bench.cpp)
target_compile_options(tokenizer_bench PRIVATE ${VELDOM_WARNINGS})
target_link_libraries(tokenizer_bench PRIVATE velcore EXPAT::EXPAT)

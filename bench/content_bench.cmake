# The content reader alone on a compressed file: its raw throughput, and the time of a seek.
add_executable(content_bench ${CMAKE_CURRENT_LIST_DIR}/content_bench.cpp)
target_link_libraries(content_bench PRIVATE sdview_core)

# The core's scans on a counting view, and the SD file generator that scripts/bench times them on.
add_executable(sdview_bench ${CMAKE_CURRENT_LIST_DIR}/sdview_bench.cpp)
target_link_libraries(sdview_bench PRIVATE sdview_core sdview_helper_runner)
target_compile_definitions(sdview_bench PRIVATE
  SDVIEW_HELPER_FROM_PROGRAM="${SDVIEW_HELPER_FROM_PROGRAM}")

add_executable(make_sdf ${CMAKE_CURRENT_LIST_DIR}/make_sdf.cpp)

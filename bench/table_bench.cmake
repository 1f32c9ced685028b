# The Table window: from View > Table to the cells on screen, scrolling, sorting, the structure
# pictures, and memory.
find_package(Qt6 QUIET COMPONENTS Widgets)
if(Qt6Widgets_FOUND AND TARGET sdview_window AND TARGET sdview-depict)
  add_executable(table_bench ${CMAKE_CURRENT_LIST_DIR}/table_bench.cpp)
  target_link_libraries(table_bench PRIVATE sdview_window Qt6::Widgets)
  target_compile_definitions(table_bench PRIVATE SDVIEW_DEPICT_PROGRAM="$<TARGET_FILE:sdview-depict>")
  add_dependencies(table_bench sdview-depict)
endif()

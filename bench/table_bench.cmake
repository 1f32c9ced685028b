# The Table window: from View > Table to the cells on screen, scrolling, sorting, and memory.
find_package(Qt6 QUIET COMPONENTS Widgets)
if(Qt6Widgets_FOUND AND TARGET sdview_window)
  add_executable(table_bench ${CMAKE_CURRENT_LIST_DIR}/table_bench.cpp)
  target_link_libraries(table_bench PRIVATE sdview_window Qt6::Widgets)
endif()

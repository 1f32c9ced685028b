# The line view against QPlainTextEdit: fill, first paint, paint at the end, peak memory.
find_package(Qt6 QUIET COMPONENTS Widgets)
if(Qt6Widgets_FOUND AND TARGET sdview_view)
  add_executable(view_bench ${CMAKE_CURRENT_LIST_DIR}/view_bench.cpp)
  target_link_libraries(view_bench PRIVATE sdview_view Qt6::Widgets)
endif()

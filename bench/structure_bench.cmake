# The Structure window: from a command's end to the drawing on show, and what it costs the command.
find_package(Qt6 QUIET COMPONENTS Widgets Svg)
if(Qt6Widgets_FOUND AND TARGET sdview_window AND TARGET sdview-depict)
  add_executable(structure_bench ${CMAKE_CURRENT_LIST_DIR}/structure_bench.cpp)
  target_link_libraries(structure_bench PRIVATE sdview_window Qt6::Widgets)
  target_compile_definitions(structure_bench PRIVATE SDVIEW_DEPICT_PROGRAM="$<TARGET_FILE:sdview-depict>")
  add_dependencies(structure_bench sdview-depict)
endif()

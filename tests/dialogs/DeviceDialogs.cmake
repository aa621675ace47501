# SPDX-License-Identifier: GPL-3.0-or-later
# The device dialogs, driven offscreen by their widget names.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
# One test program per dialog, run offscreen; the session harness for those
# that talk to the simulated site.
function(tvs_dialog_test target test source)
  add_executable(${target} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${source})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}
                             ${CMAKE_SOURCE_DIR}/tests/session)
  target_link_libraries(${target} PRIVATE tvs_dialogs_device ${ARGN} Qt6::Test)
  tvs_warnings(${target})
  add_test(NAME ${test} COMMAND ${target})
  set_tests_properties(${test} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

tvs_dialog_test(test_digit_parameter_settings DigitParameterSettings
                DigitParameterSettingsTest.cpp)
tvs_dialog_test(test_wheel_focus WheelFocus WheelFocusTest.cpp tvs_dialogs)
tvs_dialog_test(test_value_label ValueLabel ValueLabelTest.cpp tvs_dialogs)
tvs_dialog_test(test_device_settings DeviceSettings SettingsTest.cpp tvs_sim tvs_sim_virtual)
tvs_dialog_test(test_attribute_values_editor AttributeValuesEditor AttributeValuesEditorTest.cpp
                tvs_sim tvs_sim_virtual tvs_dialogs)
add_dependencies(test_attribute_values_editor sdbtool)
target_compile_definitions(test_attribute_values_editor PRIVATE SDBTOOL="$<TARGET_FILE:sdbtool>")

# Pictures of the dialogs for docs/ (run by hand under xvfb-run).
add_executable(render_dialogs ${CMAKE_CURRENT_LIST_DIR}/RenderDialogs.cpp)
target_include_directories(render_dialogs PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/tests/session)
target_link_libraries(render_dialogs PRIVATE tvs_dialogs_device tvs_shell tvs_sim tvs_sim_virtual Qt6::Test)
tvs_warnings(render_dialogs)

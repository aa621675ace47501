# SPDX-License-Identifier: GPL-3.0-or-later
# The dialogs that change a device and its parameter settings (Qt Widgets):
# device settings, parameter format, the library editor.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_library(tvs_dialogs_device STATIC
  ${CMAKE_CURRENT_LIST_DIR}/AttributeValuesEditor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DigitParameterSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FixedPlaceEntry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HeldValue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Settings.cpp
)
set_target_properties(tvs_dialogs_device PROPERTIES AUTOMOC ON)
target_include_directories(tvs_dialogs_device PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tvs_dialogs_device PUBLIC tvs_dialogs tvs_session tvs_model Qt6::Widgets)
tvs_warnings(tvs_dialogs_device)

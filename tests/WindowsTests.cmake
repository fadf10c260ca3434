# Registers the Windows test executables of the sub-build with the native CTest: each runs under
# Wine through the harness, on its own virtual display.
include(${CMAKE_CURRENT_LIST_DIR}/suites.cmake)
foreach(suite ${TOVALUNA_TEST_SUITES})
  set(where ${SUITE_${suite}_WHERE})
  if(where STREQUAL "native")
    continue()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/${suite}/*.cpp)
  if(NOT sources)
    continue()
  endif()
  add_test(NAME wine.${suite}_tests
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh ${TOVALUNA_WINDOWS_BINARY_DIR}/tests/${suite}_tests.exe
                   --gtest_color=no)
  # Each Wine run keeps a display server, wineserver and a software rasteriser busy.
  set_tests_properties(wine.${suite}_tests PROPERTIES LABELS wine TIMEOUT 900 SKIP_RETURN_CODE 125 PROCESSORS 2)
endforeach()
# The application's texts once more on a Windows whose code page is not 932 (1252, as in Europe and
# America): boxes, menu and tip must read the same.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/app)
  add_test(NAME wine.app_tests_cp1252
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh ${TOVALUNA_WINDOWS_BINARY_DIR}/tests/app_tests.exe
                   --gtest_color=no --gtest_filter=Tray*)
  set_tests_properties(wine.app_tests_cp1252 PROPERTIES LABELS wine TIMEOUT 900 SKIP_RETURN_CODE 125 PROCESSORS 2
                       ENVIRONMENT "TOVALUNA_LOCALE=en_US.UTF-8;TOVALUNA_EXPECT_ACP=1252")
endif()
# End-to-end tests of the real program (scripts under tests/e2e, one test each). Each keeps the
# real program drawing at 60 frames a second on a software rasteriser, so fewer run at once.
file(GLOB e2e_scripts CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/e2e/*_test.sh)
foreach(script ${e2e_scripts})
  get_filename_component(name ${script} NAME_WE)
  add_test(NAME e2e.${name} COMMAND bash ${script} ${TOVALUNA_WINDOWS_BINARY_DIR})
  set_tests_properties(e2e.${name} PROPERTIES LABELS wine TIMEOUT 900 SKIP_RETURN_CODE 125 PROCESSORS 4)
endforeach()

# Read by CTest (the directory's TEST_INCLUDE_FILES): a test app.<Suite> for each suite that
# app_tests (APP_TESTS) says it holds.
execute_process(COMMAND "${APP_TESTS}" --list-suites OUTPUT_VARIABLE suites RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  # Shown as a failing test rather than lost.
  add_test(app.NOT_LISTED "${APP_TESTS}" --list-suites)
  return()
endif()
string(STRIP "${suites}" suites)
string(REPLACE "\n" ";" suites "${suites}")
foreach(suite IN LISTS suites)
  add_test(app.${suite} "${APP_TESTS}" ${suite})
  set_tests_properties(app.${suite} PROPERTIES LABELS "app" ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8")
endforeach()

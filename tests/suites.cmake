# The test suites: one GoogleTest executable per folder of tests/.
#   SUITE_<name>_WHERE: both (native and Windows under Wine), native, or windows
#   SUITE_<name>_LIBS:  what the suite links
set(TOVALUNA_TEST_SUITES core model tools win app)
set(SUITE_core_WHERE both)
set(SUITE_core_LIBS kitcore)
set(SUITE_model_WHERE both)
set(SUITE_model_LIBS model kitcore)
set(SUITE_tools_WHERE native)
set(SUITE_tools_LIBS tovaluna_tools_lib model kitcore)
set(SUITE_win_WHERE windows)
set(SUITE_win_LIBS kitwin)
set(SUITE_app_WHERE windows)
set(SUITE_app_LIBS tovaluna_app kitwin)

# The test suites: one GoogleTest executable per folder of tests/.
#   SUITE_<name>_WHERE: both (native and Windows under Wine), native, or windows
#   SUITE_<name>_LIBS:  what the suite links
set(TOVALUNA_TEST_SUITES core model tools win app shaderoracle shaders assetgen draw)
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
# The shader assembler against Wine's shader compiler and devices (d3dcompiler_47, d3d9 and d3d11
# are loaded at run time).
set(SUITE_shaderoracle_WHERE windows)
set(SUITE_shaderoracle_LIBS shaderasm_win)
# The model shader generator: every slot's program assembles, and the packages hold exactly them.
set(SUITE_shaders_WHERE native)
set(SUITE_shaders_LIBS shadergen_lib model kitcore)
# The generated media: every file reads back, and the characters' animations, skinning, shapes and
# physics are what the program needs.
set(SUITE_assetgen_WHERE native)
set(SUITE_assetgen_LIBS tovaluna_tools_lib model kitcore)
# Model drawing on the real devices under Wine, with fixtures made by the MV1 writer.
set(SUITE_draw_WHERE windows)
set(SUITE_draw_LIBS kitwin mv1writer_win)

// The kit's 2D vertex shader: positions arrive in clip space (the kit converts screen pixels on
// the processor), colour and texture coordinates pass through.
vs_4_0
isgn POSITION 0 v0.xy float
isgn COLOR 0 v1.xyzw float
isgn TEXCOORD 0 v2.xy float
osgn SV_Position 0 o0.xyzw float
osgn COLOR 0 o1.xyzw float
osgn TEXCOORD 0 o2.xy float
dcl_input v0.xy
dcl_input v1.xyzw
dcl_input v2.xy
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xy
mov o0.xy, v0.xyxx
mov o0.zw, l(0.0, 0.0, 0.0, 1.0)
mov o1.xyzw, v1.xyzw
mov o2.xy, v2.xyxx
ret

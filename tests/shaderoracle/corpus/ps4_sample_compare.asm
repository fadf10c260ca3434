ps_4_0
// Pixel-shader sampling forms (bias, comparison, gradients, cube maps), front-face input, every
// interpolation mode, saturated results and conditional flow.
isgn SV_Position 0 v0.xyzw float
isgn TEXCOORD 0 v1.xyzw float
isgn TEXCOORD 1 v2.xyz float
isgn TEXCOORD 2 v3.xy float
isgn TEXCOORD 3 v4.xy float
isgn COLOR 0 v5.xyzw float
isgn SV_IsFrontFace 0 v6.x uint
osgn SV_Target 0 o0.xyzw float
dcl_sampler s0, mode_default
dcl_sampler s1, mode_comparison
dcl_resource_texture2d (float,float,float,float) t0
dcl_resource_texturecube (float,float,float,float) t1
dcl_resource_texture3d (float,float,float,float) t2
dcl_input_ps_siv linear noperspective centroid v0.xy, position
dcl_input_ps linear v1.xyzw
dcl_input_ps linear noperspective v2.xyz
dcl_input_ps linear centroid v3.xy
dcl_input_ps linear noperspective centroid v4.xy
dcl_input_ps constant v5.xyzw
dcl_input_ps_sgv v6.x, is_front_face
dcl_output o0.xyzw
dcl_temps 4
sample_b r0.xyzw, v1.xyxx, t0.xyzw, s0, l(-1.0)
sample_c r1.x, v1.zwzz, t0.xxxx, s1, v2.z
sample r2.xyzw, v2.xyzx, t1.xyzw, s0
sample_d r3.xyzw, v2.xyzx, t2.xyzw, s0, v3.xyxx, v4.xyxx
mul_sat r0.xyzw, r0.xyzw, r2.xyzw
mad r0.xyz, r3.xyzx, r1.xxxx, r0.xyzx
if_z v6.x
  mul r0.xyzw, r0.xyzw, v5.xyzw
endif
add r1.y, v0.x, v0.y
retc_z r1.y
mov o0.xyzw, r0.xyzw
ret

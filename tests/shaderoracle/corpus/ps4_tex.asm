ps_4_0
isgn SV_Position 0 v0.xyzw float
isgn COLOR 0 v1.xyzw float
isgn COLOR 1 v2.xyzw float
isgn TEXCOORD 0 v3.xyzw float
isgn TEXCOORD 1 v4.xyzw float
osgn SV_Target 0 o0.xyzw float
dcl_constantbuffer cb0[12], immediateIndexed
dcl_sampler s0, mode_default
dcl_sampler s6, mode_default
dcl_resource_texture2d (float,float,float,float) t0
dcl_resource_texture3d (float,float,float,float) t6
dcl_input_ps linear v1.xyzw
dcl_input_ps linear v3.xy
dcl_input_ps linear v4.xyz
dcl_output o0.xyzw
dcl_temps 3
sample r0.xyzw, v3.xyxx, t0.xyzw, s0
mul r0.xyzw, r0.xyzw, v1.xyzw
lt r1.x, r0.w, cb0[6].z
discard_nz r1.x
sample_l r2.xyzw, v4.xyzx, t6.xyzw, s6, l(0.0)
mul r0.xyz, r0.xyzx, r2.xyzx
ge r1.y, cb0[6].x, l(0.5)
movc r0.xyz, r1.yyyy, r0.xyzx, -|r2.xyzx|
mov o0.xyzw, r0.xyzw
ret

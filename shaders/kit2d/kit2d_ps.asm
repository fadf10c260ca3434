// The kit's 2D pixel shader: the texture (a 1 x 1 white one for plain shapes) times the vertex
// colour.
ps_4_0
isgn SV_Position 0 v0.xyzw float none
isgn COLOR 0 v1.xyzw float
isgn TEXCOORD 0 v2.xy float
osgn SV_Target 0 o0.xyzw float
dcl_sampler s0, mode_default
dcl_resource_texture2d (float,float,float,float) t0
dcl_input_ps linear v1.xyzw
dcl_input_ps linear v2.xy
dcl_output o0.xyzw
dcl_temps 1
sample r0.xyzw, v2.xyxx, t0.xyzw, s0
mul o0.xyzw, r0.xyzw, v1.xyzw
ret

vs_4_0
// Integer and unsigned arithmetic, loads and sampling in a vertex shader, the vertex id, and the
// rest of the flow control (continue, conditional return, nop).
isgn POSITION 0 v0.xyzw float
isgn BLENDINDICES 0 v1.xyzw uint
isgn SV_VertexID 0 v2.x uint
osgn SV_Position 0 o0.xyzw float
osgn TEXCOORD 0 o1.xyzw float
osgn TEXCOORD 1 o2.xy float
dcl_constantbuffer cb0[8], dynamicIndexed
dcl_sampler s0, mode_default
dcl_sampler s1, mode_comparison
dcl_resource_buffer (float,float,float,float) t0
dcl_resource_texture2d (float,float,float,float) t1
dcl_resource_texture1d (float,float,float,float) t2
dcl_resource_texture2darray (float,float,float,float) t3
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_input_sgv v2.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xy
dcl_temps 6
ieq r0.x, v1.x, l(0)
ige r0.y, v1.y, l(1)
ilt r0.z, v1.z, l(2)
ine r0.w, v1.w, v2.x
imax r1.x, v1.x, v1.y
imin r1.y, v1.z, v1.w
ineg r1.z, v1.x
udiv r1.w, r2.x, v1.x, l(3)
umul null, r2.y, v1.y, l(5)
imad r2.z, v1.z, l(2), l(1)
umax r2.w, v1.w, l(4)
umin r1.x, r1.x, l(7)
uge r3.x, v2.x, l(3)
ld r4.xyzw, r1.xxxx, t0.xyzw
sample_l r5.xyzw, v0.xyxx, t1.xyzw, s0, l(0.0)
sample_c_lz r3.y, v0.xyxx, t1.xxxx, s1, l(0.5)
sample_d r3.z, v0.xyxx, t1.yzxw, s0, v0.xxxx, v0.yyyy
sample_l r3.w, v0.xxxx, t2.xyzw, s0, l(1.0)
sample_l r5.w, v0.xyzx, t3.wxyz, s0, l(0.0)
mov r2.x, l(0)
loop
  ult r1.z, r2.x, l(8)
  breakc_z r1.z
  iadd r2.x, r2.x, l(1)
  and r1.z, r2.x, l(1)
  continuec_z r1.z
  ieq r1.z, r2.x, l(5)
  if_nz r1.z
    break
  endif
  continue
endloop
nop
mov o0.xyzw, v0.xyzw
mov o1.xyzw, r4.xyzw
add o2.xy, r5.xwxx, r3.xyxx
retc_nz r0.x
add o2.xy, r3.zwzz, cb0[r2.x + 0].xyxx
ret

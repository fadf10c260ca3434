ps_4_0
isgn SV_Position 0 v0.xyzw float
isgn TEXCOORD 0 v1.xyzw float
isgn TEXCOORD 1 v2.x uint
osgn SV_Target 0 o0.xyzw float
dcl_constantbuffer cb0[4], dynamicIndexed
dcl_input_ps_siv linear noperspective v0.xy, position
dcl_input_ps linear centroid v1.xyzw
dcl_input_ps constant v2.x
dcl_output o0.xyzw
dcl_temps 4
dcl_indexableTemp x0[4], 4
mov x0[0].xyzw, v1.xyzw
mov x0[1].xyzw, l(1.0, 0.5, 0.25, 0.0)
mov x0[2].xyzw, v0.xyxy
mov x0[3].xyzw, cb0[0].xyzw
utof r0.x, v2.x
ftoi r0.y, r0.x
ftou r0.z, r0.x
and r0.y, r0.y, l(3)
mov r1.xyzw, x0[r0.y + 0].xyzw
add r1.xyzw, r1.xyzw, cb0[r0.y + 1].xyzw
div r2.x, l(1.0), r1.x
sqrt r2.y, |r1.y|
exp r2.z, r1.z
log r2.w, r1.w
frc r3.xyzw, r2.xyzw
round_ne r3.x, r3.x
round_ni r3.y, r3.y
round_pi r3.z, r3.z
round_z r3.w, r3.w
min r3.xyzw, r3.xyzw, l(1.0, 1.0, 1.0, 1.0)
max r3.xyzw, r3.xyzw, l(0.0, 0.0, 0.0, 0.0)
eq r0.w, r3.x, l(0.0)
ne r0.w, r0.w, l(0)
or r0.w, r0.w, l(1)
xor r0.w, r0.w, l(1)
not r0.w, r0.w
if_nz r0.w
  mul r3.xyz, r3.xyzx, l(0.5, 0.5, 0.5, 0.0)
else
  deriv_rtx r3.x, v1.x
  deriv_rty r3.y, v1.y
endif
if_z r0.z
  dp2 r3.z, r3.xyxx, r3.xyxx
endif
loop
  breakc_nz r0.z
  iadd r0.z, r0.z, l(-1)
endloop
sincos r2.x, null, r3.x
itof r2.y, r0.z
ishr r2.z, r0.y, l(1)
ushr r2.w, r0.y, l(1)
imad r0.x, r0.y, l(3), l(1)
ult r0.x, r0.x, l(3)
discard_z r0.x
mad_sat o0.xyzw, r3.xyzw, r2.xyzw, -r1.xyzw
ret

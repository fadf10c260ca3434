vs_3_0
dcl_position v0
dcl_blendweight v1
dcl_blendindices v3
dcl_normal v5
dcl_color v8
dcl_color1 v9
dcl_texcoord v10
dcl_texcoord1 v11
dcl_position o0
dcl_color o1
dcl_color1 o2
dcl_texcoord o3
dcl_texcoord1 o4
dcl_texcoord4 o7.xyz
dcl_texcoord5 o8
def c16, 1, 0, 0.5, 2
def c17, 1.442695, 0.000001, 0, 0
defb b0, true
defi i0, 4, 0, 1, 0
mova a0, v3
mul r0, v1.x, c94[a0.x]
mul r1, v1.x, c95[a0.x]
mul r2, v1.x, c96[a0.x]
mad r0, v1.y, c94[a0.y], r0
mad r1, v1.y, c95[a0.y], r1
mad r2, v1.y, c96[a0.y], r2
mad r0, v1.z, c94[a0.z], r0
mad r1, v1.z, c95[a0.z], r1
mad r2, v1.z, c96[a0.z], r2
mad r0, v1.w, c94[a0.w], r0
mad r1, v1.w, c95[a0.w], r1
mad r2, v1.w, c96[a0.w], r2
dp4 r3.x, v0, r0
dp4 r3.y, v0, r1
dp4 r3.z, v0, r2
mov r3.w, c16.x
m4x3 r4.xyz, r3, c4
mov r4.w, c16.x
m4x4 o0, r4, c0
dp3 r5.x, v5, r0
dp3 r5.y, v5, r1
dp3 r5.z, v5, r2
m3x3 r6.xyz, r5, c4
nrm r7.xyz, r6
mov o8.xyz, r7
mov o8.w, c16.y
mov o7.xyz, r4
mov r8, c16.y
loop aL, i0
mov r9.xyz, c43[aL]
dp3_sat r9.w, r7, -r9
mad r8.xyz, r9.w, c45[aL], r8
add r8.w, r8.w, r9.w
endloop
if b0
mul r8.xyz, r8, c8
endif
if_gt r8.w, c16.z
mov r8.w, c16.z
else
mul r8.w, r8.w, c16.w
endif
rep i0
add r8.xyz, r8, c9
endrep
mov o4, r8
mul r10.x, r4.z, c14.z
mul r10.x, r10.x, -c17.x
exp r10.y, r10.x
max r10.z, r10.x, c17.y
log r10.w, r10.z
pow r11.x, r10.z, c12.x
mov r12, v9
lrp r12, c16.z, v8, r12
mov o1, r12
mov o2.xyz, v9
mov o2.w, r10.y
dp4 o3.x, v10, c88
dp4 o3.y, v10, c89
dp4 o3.z, v11, c88
dp4 o3.w, v11, c89
sge r13, r10, c16.y
slt r14, r10, c16.y
mul r13, r13, r14
min r13, r13, c16.x
frc r14, r13
abs r14, -r13_abs
crs r15.xyz, r7, r5
sincos r15.xy, r11.x
add r15.w, r15.x, -r11.x
mov_sat r15, -r15

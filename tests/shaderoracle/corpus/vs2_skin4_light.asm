vs_2_0
// 4-bone skinning through a0, view transform, one directional light, texcoord transform
dcl_position v0
dcl_blendweight v1
dcl_blendindices v3
dcl_normal v5
dcl_color v8
dcl_texcoord v10
def c16, 1, 0, 0.5, 2
def c17, 0.000001, 0, 0, 0
mova a0.x, v3.x
mul r0, v1.x, c94[a0.x]
mul r1, v1.x, c95[a0.x]
mul r2, v1.x, c96[a0.x]
mova a0.x, v3.y
mad r0, v1.y, c94[a0.x], r0
mad r1, v1.y, c95[a0.x], r1
mad r2, v1.y, c96[a0.x], r2
mova a0.x, v3.z
mad r0, v1.z, c94[a0.x], r0
mad r1, v1.z, c95[a0.x], r1
mad r2, v1.z, c96[a0.x], r2
mova a0.x, v3.w
mad r0, v1.w, c94[a0.x], r0
mad r1, v1.w, c95[a0.x], r1
mad r2, v1.w, c96[a0.x], r2
dp4 r3.x, v0, r0
dp4 r3.y, v0, r1
dp4 r3.z, v0, r2
mov r3.w, c16.x
dp3 r4.x, v5, r0
dp3 r4.y, v5, r1
dp3 r4.z, v5, r2
dp4 r5.x, r3, c4
dp4 r5.y, r3, c5
dp4 r5.z, r3, c6
mov r5.w, c16.x
dp4 oPos.x, r5, c0
dp4 oPos.y, r5, c1
dp4 oPos.z, r5, c2
dp4 oPos.w, r5, c3
dp3 r6.x, r4, c4
dp3 r6.y, r4, c5
dp3 r6.z, r4, c6
dp3 r6.w, r6, r6
rsq r6.w, r6.w
mul r6.xyz, r6, r6.w
dp3 r7.x, r6, -c44
max r7.x, r7.x, c16.y
mul r8, r7.x, c45
add r8, r8, c13
mul oD0, r8, v8
dp4 oT0.x, v10, c88
dp4 oT0.y, v10, c89
mov oT0.zw, c16.xxxy
add r9.xyz, c43, -r5
dp3 r9.w, r9, r9
rsq r9.w, r9.w
rcp r10.x, r9.w
mul oT1, r10.x, c16

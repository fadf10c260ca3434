vs_4_0
isgn POSITION 0 v0.xyz float
isgn NORMAL 0 v1.xyz float
isgn COLOR 0 v2.xyzw float
isgn COLOR 1 v3.xyzw float
isgn TEXCOORD 0 v4.xyzw float
isgn TEXCOORD 1 v5.xyzw float
isgn BLENDINDICES 0 v6.xyzw uint
isgn BLENDWEIGHT 0 v7.xyzw float
osgn SV_Position 0 o0.xyzw float
osgn COLOR 0 o1.xyzw float
osgn COLOR 1 o2.xyzw float
osgn TEXCOORD 0 o3.xyzw float
osgn TEXCOORD 1 o4.xyzw float
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[12], immediateIndexed
dcl_constantbuffer cb1[14], immediateIndexed
dcl_constantbuffer cb2[42], immediateIndexed
dcl_constantbuffer cb3[162], dynamicIndexed
dcl_input v0.xyz
dcl_input v1.xyz
dcl_input v2.xyzw
dcl_input v4.xyzw
dcl_input v5.xyzw
dcl_input v6.xyzw
dcl_input v7.xyzw
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_temps 8
mov r3.w, v6.x
mul r0.xyzw, v7.xxxx, cb3[r3.w + 0].xyzw
mul r1.xyzw, v7.xxxx, cb3[r3.w + 1].xyzw
mul r2.xyzw, v7.xxxx, cb3[r3.w + 2].xyzw
mov r3.x, v6.y
mad r0.xyzw, v7.yyyy, cb3[r3.x + 0].xyzw, r0.xyzw
mad r1.xyzw, v7.yyyy, cb3[r3.x + 1].xyzw, r1.xyzw
mad r2.xyzw, v7.yyyy, cb3[r3.x + 2].xyzw, r2.xyzw
imul null, r3.y, v6.z, l(1)
mad r0.xyzw, v7.zzzz, cb3[r3.y + 0].xyzw, r0.xyzw
mad r1.xyzw, v7.zzzz, cb3[r3.y + 1].xyzw, r1.xyzw
mad r2.xyzw, v7.zzzz, cb3[r3.y + 2].xyzw, r2.xyzw
ishl r3.z, v6.w, l(0)
iadd r3.z, r3.z, l(0)
mad r0.xyzw, v7.wwww, cb3[r3.z + 0].xyzw, r0.xyzw
mad r1.xyzw, v7.wwww, cb3[r3.z + 1].xyzw, r1.xyzw
mad r2.xyzw, v7.wwww, cb3[r3.z + 2].xyzw, r2.xyzw
mov r4.xyz, v0.xyzx
mov r4.w, l(1.0)
dp4 r5.x, r4.xyzw, r0.xyzw
dp4 r5.y, r4.xyzw, r1.xyzw
dp4 r5.z, r4.xyzw, r2.xyzw
mov r5.w, l(1.0)
dp4 r6.x, r5.xyzw, cb1[0].xyzw
dp4 r6.y, r5.xyzw, cb1[1].xyzw
dp4 r6.z, r5.xyzw, cb1[2].xyzw
mov r6.w, l(1.0)
dp4 o0.x, r6.xyzw, cb1[3].xyzw
dp4 o0.y, r6.xyzw, cb1[4].xyzw
dp4 o0.z, r6.xyzw, cb1[5].xyzw
dp4 o0.w, r6.xyzw, cb1[6].xyzw
dp3 r7.x, v1.xyzx, r0.xyzx
dp3 r7.y, v1.xyzx, r1.xyzx
dp3 r7.z, v1.xyzx, r2.xyzx
dp3 r7.w, r7.xyzx, r7.xyzx
rsq r7.w, r7.w
mul r7.xyz, r7.wwww, r7.xyzx
dp3_sat r7.w, r7.xyzx, -cb2[1].xyzx
mad r7.xyz, r7.wwww, cb2[2].xyzx, cb0[7].xyzx
mul o1.xyzw, r7.xyzx, v2.xyzw
mov o1.w, v2.w
mov o2.xyzw, l(0, 0, 0, 1.0)
dp4 o3.x, v4.xyzw, cb1[7].xyzw
dp4 o3.y, v4.xyzw, cb1[8].xyzw
dp4 o3.z, v5.xyzw, cb1[7].xyzw
dp4 o3.w, v5.xyzw, cb1[8].xyzw
mov o4.xyzw, r7.xyzw
ret

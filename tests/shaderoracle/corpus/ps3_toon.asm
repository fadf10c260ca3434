ps_3_0
dcl_color v0
dcl_color1 v1
dcl_texcoord v2
dcl_texcoord1 v3
dcl_texcoord2_centroid v4
dcl_texcoord4 v6.xyz
dcl_texcoord5 v7
def c18, 1, 0, 0.5, 2
def c19, 0.000001, 0, 0, 0
defb b1, false
defi i0, 3, 0, 1, 0
dcl_2d s0
dcl_2d s3
dcl_volume s6
texld r0, v2, s0
texld_pp r1, v3.zwxy, s3
mul r0, r0, v0
add r2, r0.w, -c22.x
texkill r2
nrm r3.xyz, v7
dp3 r4.x, r3, -c32
mad r4.y, r4.x, c18.z, c18.z
mov r4.zw, c18.y
texldl r5, r4, s6
dsx r6.xy, v2
dsy r6.zw, v2
texldd r7, v2, s0, r6.xyxx, r6.zwxx
mad r8.xyz, r5, v4, r7
mul_sat r8.xyz, r8, r1
pow r9.x, r4.x, c11.x
cmp r9.y, r4.x, r9.x, c18.y
mad r8.xyz, v1, r9.y, r8
if_lt r8.x, c18.z
add r8.xyz, r8, c18.z
endif
loop aL, i0
add r8.xyz, r8, v0[aL]
endloop
if b1
mov r8.xyz, v6
endif
mov r8.w, r0.w
abs r10, -r8_abs
mov oC0, r10

ps_2_0
dcl v0
dcl v1.xyz
dcl t0.xy
dcl t1
dcl t4.xy
dcl_2d s0
dcl_2d s2
dcl_volume s6
dcl_cube s5
def c18, 1, 0, 0.5, -0.5
def c19, 0.003921569, 2, -1, 0
texld r0, t0, s0
texld r1, t0, s2
mul r0, r0, v0
add r2, r0.w, -c0.w
texkill r2
mul r3.xyz, v1, r1
mad r3.xyz, r3, c10, r0
mov r4.xyz, t1
mov r4.w, c18.x
texld r5, r4, s6
texldp r6, t1, s5
texldb r7, t1, s0
mul_pp r3.xyz, r3, r5
cmp r3.xyz, r6.x, r3, c18.y
mov_sat r3.w, r0.w
lrp r8.xyz, c1.x, r3, r7
dp2add r8.w, r7, c19.yzxw, c19.w
rcp r9.x, r8.w
rsq r9.y, r8.w
mov r8.w, r9.y
add r8.w, r8.w, r9.x
mov oC0, r8

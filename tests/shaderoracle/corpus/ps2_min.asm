ps_2_0
dcl v0
dcl t0.xy
dcl_2d s0
texld r0, t0, s0
mul r0, r0, v0
add r1, r0.w, -c0.x
texkill r1
mov oC0, r0

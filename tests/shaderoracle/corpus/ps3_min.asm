ps_3_0
dcl_color v0
dcl_texcoord v1.xy
dcl_2d s0
texld r0, v1, s0
mul r0, r0, v0
add r1, r0.w, -c0.x
texkill r1
mov oC0, r0

vs_3_0
// Dynamic flow control and predication of vs_3_0: every comparison of break_cc and setp_cc,
// predicated writes, breakp, if / callnz on p0 and a vertex texture fetch.
dcl_position v0
dcl_texcoord v1
dcl_position o0
dcl_texcoord o1
dcl_color o2
def c16, 1, 0, 0.5, 2
defi i0, 4, 0, 1, 0
dcl_2d s0
mov r0, v0
mov r1, c16.y
setp_gt p0, r0, c16.y
(p0.x) mov r1.x, c16.z
(!p0.y) add r1.y, r0.y, c16.x
(p0) mad r1.zw, r0.xyxy, c16.z, c16.w
setp_eq p0.x, r0.x, c16.x
setp_ge p0.y, r0.y, c16.x
setp_lt p0.z, r0.z, c16.x
setp_ne p0.w, r0.w, c16.x
setp_le p0.xy, r0, c16.z
if p0.x
add r1, r1, c16.x
endif
if !p0.y
add r1, r1, c16.z
endif
loop aL, i0
break_gt r1.x, c16.w
break_eq r1.y, c16.w
break_ge r1.z, c16.w
break_lt r1.w, -c16.w
break_ne r0.x, r0.x
break_le r1.x, -c16.w
breakp p0.z
breakp !p0.w
add r1, r1, c20[aL]
if_ge r1.x, c16.x
break
endif
endloop
frc r2, r1
texldl r3, v1, s0
callnz l1, p0.x
callnz l1, !p0.y
mov o0, r0
mov o1, r3
mov o2, r2
ret
label l1
ret

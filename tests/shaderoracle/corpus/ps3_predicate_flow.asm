ps_3_0
// Flow control and predication of ps_3_0: the remaining if_cc comparisons, setp, predicated
// writes, breakp, subroutines, texldp / texldb, sub, and a depth output.
dcl_texcoord v0
dcl_color v1
def c0, 1, 0, 0.5, 2
defb b0, true
defi i0, 3, 0, 1, 0
dcl_2d s0
dcl_cube s1
texld r0, v0, s0
texldp r1, v0, s0
texldb_pp r2, v0, s1
sub r3, r0, r1
if_eq r3.x, c0.y
add r3, r3, c0.x
endif
if_ne r3.y, c0.y
add r3, r3, c0.z
else
sub r3, r3, c0.z
endif
if_le r3.z, c0.w
mul r3, r3, v1
endif
if_ge r3.w, c0.x
mul r3, r3, c0.z
endif
setp_gt p0, r3, c0.y
(p0) mov r3, r2
(!p0.x) add r3.x, r3.x, c0.x
call l1
callnz l2, b0
callnz l2, p0.z
rep i0
breakp !p0.w
add r3, r3, c0.z
endrep
mov oC0, r3
mov oDepth, r3.x
ret
label l1
ret
label l2
ret

vs_2_0
dcl_position v0
dcl_normal v5
def c16, 1, 0, 0.5, 2
defb b0, true
defi i1, 2, 0, 1, 0
mov r0, c16.y
if b0
add r0, r0, c16.x
else
add r0, r0, c16.z
endif
loop aL, i1
add r0, r0, c20[aL]
endloop
rep i1
add r0, r0, c16.w
endrep
call l1
callnz l2, b0
mov oPos, v0
mul oD0, r0, v5.x
sincos r1.xy, v5.x, c17, c18
lit r2, r1
dst r3, r2, r1
expp r4, r1.x
logp r5.x, r1.y
sgn r6, r4, r7, r8
m3x4 r9, v5, c30
m3x2 r10.xy, v5, c30
add r11, r9, -r10.xyxy
mov oT0, r11
mov oT1.xy, r10
nop
ret
label l1
ret
label l2
ret

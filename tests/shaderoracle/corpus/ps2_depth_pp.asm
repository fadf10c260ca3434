ps_2_0
// ps_2_0 odds and ends: partial-precision and centroid declarations, sub, abs, _sat_pp and a
// depth output.
dcl_pp t0.xy
dcl_centroid t1
dcl v0
dcl_2d s0
def c2, 1, 0, 0.5, -1
texld_pp r0, t0, s0
sub r1, r0, c2.z
abs r1, r1
mul_sat_pp r2, r1, v0
add r3, t1, c2.w
mov oC0, r2
mov oDepth, r3.x

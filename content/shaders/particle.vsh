vs_1_1
; Plankton flakes: every corner carries its particle's position; the corner's offset (size and
; turn) is added in view space, so each flake faces the camera.
dcl_position v0
dcl_color v1
dcl_texcoord0 v2
dcl_texcoord1 v3
m4x4 r0, v0, c0
add r0.xy, r0.xy, v2.xy
m4x4 oPos, r0, c4
mov oT0, v3
mov oD0, v1

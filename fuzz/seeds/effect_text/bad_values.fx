float4 Vs(float4 p : POSITION) : POSITION { return p; }
technique T { pass P { Fogenable = Maybe; CullMode = Sideways; Texture[0] = <Missing>; ColorOp[8] = Add; } }

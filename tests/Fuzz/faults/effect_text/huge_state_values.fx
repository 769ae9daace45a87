texture T;
sampler2D S = sampler_state { Texture = <T>; MaxAnisotropy = 1e30; MipMapLodBias = -1e30; };
float4 Vs(float4 p : POSITION) : POSITION { return p; }
technique X { pass P { MaxAnisotropy[0] = 1e30; AlphaRef = -1e300; } }
